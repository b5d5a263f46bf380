#include "ui/editor/VideoEditView.h"

#include "project/LanguageManager.h"
#include "project/ProjectManager.h"
#include "scene/Scene3D.h"
#include "shell/ProjectIdentifier.h"
#include "ui/editor/MetalView.h"
#include "ui/editor/VideoEditWindowDelegate.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QBoxLayout>

namespace daderuz::ui {

VideoEditView::VideoEditView(std::filesystem::path projectDirectory, std::optional<std::filesystem::path> originalFile,
                             QWidget* parent)
    : VideoEditView(projectDirectory, std::move(originalFile), project::ProjectInfo::read(projectDirectory), parent)
{
}

VideoEditView::VideoEditView(std::filesystem::path projectDirectory, std::optional<std::filesystem::path> originalFile,
                             const base::Result<project::ProjectInfo>& description, QWidget* parent)
    : HostedView(QStringLiteral("VideoEditView"), kIdealSize, parent),
      m_projectDirectory(std::move(projectDirectory)),
      m_originalFile(std::move(originalFile)),
      m_identifier(shell::projectIdentifier(description, m_originalFile)),
      m_videoConfig(project::ProjectManager::shared().videoConfig(m_projectDirectory)),
      m_scene(m_originalFile ? std::make_unique<scene::Scene3D>(m_projectDirectory, m_originalFile, description)
                             : std::make_unique<scene::Scene3D>(m_projectDirectory, description)),
      m_delegate(new VideoEditWindowDelegate(m_identifier, this))
{
    // The stand-in's name label gives its place to the preview.
    for (auto* label : findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        label->hide();
    auto* box = qobject_cast<QBoxLayout*>(layout());
    box->setContentsMargins(0, 0, 0, 0);
    // Qt's offscreen platform has no GL widgets (a QOpenGLWidget there
    // crashes the process).
    if (QGuiApplication::platformName() == QStringLiteral("offscreen")) {
        auto* note = new QLabel(project::localized(QStringLiteral("preview_unavailable")), this);
        note->setAlignment(Qt::AlignCenter);
        box->addWidget(note);
    } else {
        m_metalView = new MetalView(*m_scene, this);
        box->addWidget(m_metalView);
    }
}

VideoEditView::~VideoEditView() = default;

bool VideoEditView::event(QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
        installDelegate();
    return HostedView::event(event);
}

void VideoEditView::installDelegate()
{
    QWidget* host = window();
    if (host != this && shell::WindowDelegate::delegate(host) != m_delegate)
        shell::WindowDelegate::setDelegate(host, m_delegate);
}

} // namespace daderuz::ui
