// The preview follows the sidebar: a project with a red screen, a blue camera
// and a resting pointer, drawn by the real live preview on the test X server
// beside the sidebar, whose controls are pressed as the user presses them;
// then the same choices in a movie exported afterwards.
#include "editor/SidebarFixture.h"

#include "render/Renderer.h"
#include "ui/editor/BackgroundPickers.h"
#include "ui/editor/BackgroundPanelView.h"
#include "ui/editor/CameraPanelView.h"
#include "ui/editor/CursorPanelView.h"
#include "ui/editor/EditorDocument.h"
#include "ui/editor/MetalView.h"
#include "ui/editor/SidebarView.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>

namespace {

using namespace daderuz;
using project::BackgroundType;
using ui::SidebarTab;

constexpr int kWidth = 640;
constexpr int kHeight = 360;

bool isRed(QColor c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; }
bool isBlue(QColor c) { return c.blue() > 150 && c.red() < 90 && c.green() < 90; }

// The pixels of `picture` in `area` that `pick` accepts.
int count(const QImage& picture, QRect area, bool (*pick)(QColor))
{
    int n = 0;
    area &= picture.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += pick(picture.pixelColor(x, y));
    return n;
}

// The width of the red screen along the middle row.
int screenWidth(const QImage& picture) { return count(picture, QRect(0, kHeight / 2, kWidth, 1), isRed); }

const QRect kTopRight(kWidth / 2, 0, kWidth / 2, kHeight / 2);
const QRect kBottomLeft(0, kHeight / 2, kWidth / 2, kHeight / 2);
// Around the resting pointer, in the middle of the screen.
const QRect kPointer(kWidth / 2 - 30, kHeight / 2 - 30, 60, 60);

// The probes that the panels' choices below must pass, in the preview and
// in the exported movie alike.
void expectTheChoices(const QImage& picture, const char* where)
{
    SCOPED_TRACE(where);
    ASSERT_FALSE(picture.isNull());
    const QColor corner = picture.pixelColor(3, 3);
    EXPECT_LT(std::max({corner.red(), corner.green(), corner.blue()}), 12) << "the colour #000000";
    EXPECT_NEAR(screenWidth(picture), kWidth / 2, 3) << "screen size 0.5";
    EXPECT_GT(count(picture, kTopRight, isBlue), 500) << "the camera at the top right";
    EXPECT_EQ(count(picture, kBottomLeft, isBlue), 0);
    EXPECT_EQ(count(picture, kPointer, [](QColor c) { return !isRed(c); }), 0) << "no cursor";
}

class SidebarPreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DZ_REQUIRE_RIG(QGuiApplication::platformName() == QStringLiteral("xcb") && test::haveXServer(),
                       "an X server (scripts/test starts Xvfb)");
        project = test::ExportProject::make("sidebar-preview");
        project.screen("color=c=red:s=320x180:r=30", 3);
        project.camera("color=c=blue:s=160x120:r=30", 3);
        nlohmann::ordered_json moves = nlohmann::ordered_json::array();
        for (int i = 0; i * 0.016 < 3; ++i)
            moves.push_back({{"position", {{"x", 160}, {"y", 90}}}, {"eventType", "mouseMoved"},
                             {"timestamp", i * 0.016}, {"cursorType", "arrow"}});
        test::writeText(project.folder / "recorded_output_mouse.json", moves.dump());

        testing::internal::CaptureStdout();
        scene = std::make_unique<scene::Scene3D>(project.folder);
        (void)testing::internal::GetCapturedStdout();
        scene->setAllZoomGroupsDisabled(true);

        window = std::make_unique<QWidget>();
        auto* row = new QHBoxLayout(window.get());
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        preview = new ui::MetalView(*scene);
        preview->setFixedSize(kWidth, kHeight);
        QObject::connect(preview, &ui::MetalView::frameSwapped, [this] { ++draws; });
        document = std::make_unique<ui::EditorDocument>(*scene);
        sidebar = new ui::EditSidebarView(*document);
        row->addWidget(preview);
        row->addWidget(sidebar);
        window->resize(kWidth + ui::EditSidebarView::kWidth, 700);
        window->show();
        ASSERT_TRUE(test::pumpUntil([&] { return draws > 0 && preview->coordinator().hasVideoTexture(); }, 20000));
        ASSERT_TRUE(preview->setupError().isEmpty()) << preview->setupError().toStdString();
        test::settle(300);
    }

    void TearDown() override
    {
        window.reset();
        test::settle(600);
        document.reset();
        scene.reset();
    }

    // The preview once it has drawn what the last change asked for (and the
    // late redraws have passed).
    QImage shown()
    {
        test::settle(700);
        return preview->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    }

    template <class Panel>
    Panel* panel(SidebarTab tab)
    {
        test::click(sidebar->navigation()->button(tab));
        auto* p = qobject_cast<Panel*>(sidebar->panel());
        EXPECT_NE(p, nullptr);
        return p;
    }

    test::LanguageScope english;
    test::ExportProject project;
    std::unique_ptr<scene::Scene3D> scene;
    std::unique_ptr<ui::EditorDocument> document; // the panels' way in
    std::unique_ptr<QWidget> window;
    ui::MetalView* preview = nullptr;
    ui::EditSidebarView* sidebar = nullptr;
    int draws = 0;
};

TEST_F(SidebarPreviewTest, ThePreviewAndTheExportFollowThePanels)
{
    auto* background = panel<ui::BackgroundPanelView>(SidebarTab::background);
    const QImage start = shown();
    EXPECT_GT(count(start, kBottomLeft, isBlue), 500) << "the circle at the bottom left";
    EXPECT_EQ(count(start, kTopRight, isBlue), 0);
    // Just inside the screen's top left corner (scale 0.85: from x 48, y 27).
    const QPoint inCorner(48 + 5, 27 + 5);
    EXPECT_TRUE(isRed(start.pixelColor(inCorner))) << "a corner radius of 10 keeps this pixel";

    test::click(background->typeButton(BackgroundType::color));
    auto* colours = qobject_cast<ui::SolidColorSelectorView*>(background->picker());
    ASSERT_NE(colours, nullptr);
    test::click(colours->swatches()[36]); // #000000
    test::moveTo(background->cornerRadiusRow()->slider(), 1000);
    QImage now = shown();
    EXPECT_LT(qGray(now.pixel(3, 3)), 12);
    EXPECT_FALSE(isRed(now.pixelColor(inCorner))) << "a corner radius of 100 cuts it off";

    test::moveTo(background->screenSizeRow()->slider(), 1000);
    const int full = screenWidth(shown());
    test::moveTo(background->screenSizeRow()->slider(), 0);
    const int half = screenWidth(shown());
    EXPECT_EQ(scene->scale.get(), 0.5);
    EXPECT_NEAR(half * 2, full, 2) << half << " of " << full;

    auto* camera = panel<ui::CameraPanelView>(SidebarTab::camera);
    test::click(camera->shapeButton(project::CameraShape::square));
    test::click(camera->positionDot(project::CameraPosition::Position::topRight));
    now = shown();
    // The overlay's box, and a square's corner filled (a circle leaves it empty).
    QRect box;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (isBlue(now.pixelColor(x, y)))
                box |= QRect(x, y, 1, 1);
    EXPECT_TRUE(kTopRight.contains(box)) << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
    EXPECT_NEAR(box.width(), box.height(), 2) << "square";
    EXPECT_TRUE(isBlue(now.pixelColor(box.topLeft() + QPoint(4, 4))));

    auto* cursor = panel<ui::CursorPanelView>(SidebarTab::cursor);
    test::click(cursor->styleButtons()[0]); // touch, drawn over the resting pointer
    EXPECT_GT(count(shown(), kPointer, [](QColor c) { return !isRed(c); }), 50) << "the touch cursor";
    test::click(cursor->hideSwitch());
    expectTheChoices(shown(), "preview");
    test::shoot(*window, QStringLiteral("preview-follows"));

    // An export made now shows the same.
    auto copy = std::make_unique<scene::Scene3D>(document->snapshot(), scene->videoConfig(), project.folder);
    test::ExportRun run;
    const auto movie = project.folder / "exported.mp4";
    auto renderer = test::startExport(run, std::move(copy), {kWidth, kHeight}, 30, movie);
    ASSERT_NE(renderer, nullptr);
    test::pumpUntilEnded({&run});
    ASSERT_TRUE(run.result.has_value()) << run.result.error().describe();
    const auto frame = project.folder / "frame.png";
    ASSERT_EQ(test::run("ffmpeg -v error -y -ss 1 -i " + test::quoted(movie) + " -frames:v 1 " + test::quoted(frame)),
              0);
    expectTheChoices(QImage(QString::fromStdString(frame.string())).convertToFormat(QImage::Format_RGB32),
                     "exported movie");
}

} // namespace
