// loadSystemCursors() on libXcursor.
#include "platform/CursorTheme.h"

#include "base/Log.h"

#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace daderuz::platform {

std::optional<std::string_view> standardKindForName(std::string_view name)
{
    for (const auto& row : kStandardCursors)
        for (std::string_view n : row.names)
            if (!n.empty() && n == name)
                return row.kind;
    return std::nullopt;
}

std::vector<SystemCursor> loadSystemCursors()
{
    // The theme and size come from the display's resources when there is a
    // display, and from the environment otherwise.
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    std::string theme;
    int size = 0;
    if (display) {
        if (const char* t = XcursorGetTheme(display.get()))
            theme = t;
        size = XcursorGetDefaultSize(display.get());
    } else {
        if (const char* t = std::getenv("XCURSOR_THEME"))
            theme = t;
        if (const char* s = std::getenv("XCURSOR_SIZE"))
            size = std::atoi(s);
    }
    if (theme.empty())
        theme = "default";
    if (size <= 0)
        size = 24;

    std::vector<SystemCursor> out;
    for (const auto& row : kStandardCursors) {
        for (std::string_view name : row.names) {
            if (name.empty())
                break;
            const std::string n(name);
            std::unique_ptr<XcursorImage, void (*)(XcursorImage*)> img(
                XcursorLibraryLoadImage(n.c_str(), theme.c_str(), size), XcursorImageDestroy);
            if (!img || img->width == 0 || img->height == 0)
                continue;
            auto image = std::make_shared<CursorImage>();
            image->width = static_cast<int>(img->width);
            image->height = static_cast<int>(img->height);
            image->xhot = static_cast<int>(img->xhot);
            image->yhot = static_cast<int>(img->yhot);
            image->argb.assign(img->pixels, img->pixels + static_cast<size_t>(img->width) * img->height);
            image->name = n;
            out.push_back({row.kind, std::move(image)});
            break;
        }
    }
    LOGD("Loaded {} system cursors from the cursor theme \"{}\" at size {}", out.size(), theme, size);
    return out;
}

} // namespace daderuz::platform
