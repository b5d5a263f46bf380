// The view of a project's editor window. It works out the project's
// identifier with the registry's rule, takes the project's recording
// parameters from the project manager's cache, makes the project's scene
// (from the description's settings when the project came from an archive,
// as a fresh recording otherwise) and keeps it while the window lives, and,
// once shown in its window, installs a VideoEditWindowDelegate on that window.
// It shows the scene in a live preview (MetalView) at the editor's current
// time, 0 when opened; where the platform draws no GL widgets the preview's
// place says so instead.
//
// The one editor view of the application: the editor's screens grow here.
// Main thread only.
#pragma once

#include "base/Result.h"
#include "project/ProjectInfo.h"
#include "ui/HostedView.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace daderuz::project {
class VideoConfig;
}
namespace daderuz::scene {
class Scene3D;
}

namespace daderuz::ui {

class MetalView;
class VideoEditWindowDelegate;

class VideoEditView : public HostedView {
    Q_OBJECT
public:
    static constexpr QSize kIdealSize{1200, 800};

    VideoEditView(std::filesystem::path projectDirectory, std::optional<std::filesystem::path> originalFile,
                  QWidget* parent = nullptr);
    // With the project's description as the window registry read it: the
    // view and its scene decode it no further.
    VideoEditView(std::filesystem::path projectDirectory, std::optional<std::filesystem::path> originalFile,
                  const base::Result<project::ProjectInfo>& description, QWidget* parent = nullptr);
    ~VideoEditView() override;

    [[nodiscard]] const std::filesystem::path& projectDirectory() const { return m_projectDirectory; }
    [[nodiscard]] const std::optional<std::filesystem::path>& originalFile() const { return m_originalFile; }
    [[nodiscard]] const QString& identifier() const { return m_identifier; }
    [[nodiscard]] VideoEditWindowDelegate* windowDelegate() const { return m_delegate; }
    [[nodiscard]] const std::shared_ptr<project::VideoConfig>& videoConfig() const { return m_videoConfig; }
    [[nodiscard]] scene::Scene3D& scene() const { return *m_scene; }
    // Null where the platform draws no GL widgets.
    [[nodiscard]] MetalView* metalView() const { return m_metalView; }

protected:
    bool event(QEvent* event) override;

private:
    void installDelegate();

    std::filesystem::path m_projectDirectory;
    std::optional<std::filesystem::path> m_originalFile;
    QString m_identifier;
    std::shared_ptr<project::VideoConfig> m_videoConfig;
    std::unique_ptr<scene::Scene3D> m_scene;
    VideoEditWindowDelegate* m_delegate;
    MetalView* m_metalView = nullptr;
};

} // namespace daderuz::ui
