// Backend choice of the input pieces: the X11 and AT-SPI backends, or the
// scripted doubles under DADERUZ_PLATFORM=null.
#include "platform/CaretLocator.h"
#include "platform/CursorSource.h"
#include "platform/InputListener.h"
#include "platform/PointerCatcher.h"
#include "platform/atspi/AtspiCaretLocator.h"
#include "platform/null/ScriptedInput.h"
#include "platform/x11/X11CursorSource.h"
#include "platform/x11/X11InputListener.h"
#include "platform/x11/X11PointerCatcher.h"

#include <cstdlib>
#include <string_view>

namespace daderuz::platform {

namespace {
// True only when DADERUZ_PLATFORM is exactly "null"; unset or any other value, such as "NULL",
// selects the real backends. The environment is read on every call, so each factory follows its
// value at the moment it is called.
bool useDoubles()
{
    const char* p = std::getenv("DADERUZ_PLATFORM");
    return p && std::string_view(p) == "null";
}
} // namespace

// The four interfaces' virtual destructors are defined out of line here, in one place.
InputListener::~InputListener() = default;
CursorSource::~CursorSource() = default;
CaretLocator::~CaretLocator() = default;
PointerCatcher::~PointerCatcher() = default;

// There is no scripted double for this one: under the null platform the caller gets nullptr and
// must cope with having no catcher.
std::unique_ptr<PointerCatcher> makePointerCatcher()
{
    if (useDoubles())
        return nullptr;
    return std::make_unique<x11::X11PointerCatcher>();
}

std::unique_ptr<InputListener> makeInputListener()
{
    if (useDoubles())
        return std::make_unique<null::ScriptedInputListener>();
    return std::make_unique<x11::X11InputListener>();
}

std::unique_ptr<CursorSource> makeCursorSource()
{
    if (useDoubles())
        return std::make_unique<null::ScriptedCursorSource>();
    return std::make_unique<x11::X11CursorSource>();
}

// The caret comes from the AT-SPI backend, not from X11 like the other three.
std::unique_ptr<CaretLocator> makeCaretLocator()
{
    if (useDoubles())
        return std::make_unique<null::ScriptedCaretLocator>();
    return std::make_unique<atspi::AtspiCaretLocator>();
}

} // namespace daderuz::platform
