#include "platform/x11/RandrDisplays.h"

#include <xcb/randr.h>

#include <algorithm>

namespace daderuz::platform::x11 {

std::vector<RandrDisplay> readRandrDisplays(XcbConnection& conn)
{
    xcb_connection_t* c = conn.get();
    const xcb_window_t root = conn.root();
    std::vector<RandrDisplay> result;

    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
    if (ext && ext->present) {
        ReplyPtr<xcb_randr_query_version_reply_t> version(
            xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        const bool haveMonitors =
            version && (version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 5));
        if (haveMonitors) {
            ReplyPtr<xcb_randr_get_monitors_reply_t> monitors(
                xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr));
            if (monitors) {
                for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
                     xcb_randr_monitor_info_next(&it)) {
                    const xcb_randr_monitor_info_t* m = it.data;
                    RandrDisplay n;
                    const int outputs = xcb_randr_monitor_info_outputs_length(m);
                    n.id = outputs > 0 ? xcb_randr_monitor_info_outputs(m)[0] : m->name;
                    ReplyPtr<xcb_get_atom_name_reply_t> name(
                        xcb_get_atom_name_reply(c, xcb_get_atom_name(c, m->name), nullptr));
                    if (name)
                        n.name = QString::fromUtf8(xcb_get_atom_name_name(name.get()),
                                                   xcb_get_atom_name_name_length(name.get()));
                    n.rect = QRect(m->x, m->y, m->width, m->height);
                    n.primary = m->primary;
                    result.push_back(n);
                }
            }
        } else if (version) {
            ReplyPtr<xcb_randr_get_screen_resources_current_reply_t> res(xcb_randr_get_screen_resources_current_reply(
                c, xcb_randr_get_screen_resources_current(c, root), nullptr));
            ReplyPtr<xcb_randr_get_output_primary_reply_t> primary(
                xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, root), nullptr));
            if (res) {
                const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(res.get());
                const int count = xcb_randr_get_screen_resources_current_outputs_length(res.get());
                for (int i = 0; i < count; ++i) {
                    ReplyPtr<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
                        c, xcb_randr_get_output_info(c, outputs[i], res->config_timestamp), nullptr));
                    if (!info || info->crtc == XCB_NONE)
                        continue;
                    ReplyPtr<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
                        c, xcb_randr_get_crtc_info(c, info->crtc, res->config_timestamp), nullptr));
                    if (!crtc || crtc->width == 0 || crtc->height == 0)
                        continue;
                    RandrDisplay n;
                    n.id = outputs[i];
                    n.name = QString::fromUtf8(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                                               xcb_randr_get_output_info_name_length(info.get()));
                    n.rect = QRect(crtc->x, crtc->y, crtc->width, crtc->height);
                    n.primary = primary && primary->output == outputs[i];
                    result.push_back(n);
                }
            }
        }
    }
    if (result.empty()) {
        const xcb_screen_t* s = conn.screen();
        result.push_back(RandrDisplay{kFallbackDisplayId, QString(), QRect(0, 0, s->width_in_pixels, s->height_in_pixels), true});
    }
    auto primary = std::find_if(result.begin(), result.end(), [](const RandrDisplay& n) { return n.primary; });
    if (primary == result.end())
        primary = result.begin();
    std::rotate(result.begin(), primary, primary + 1);
    return result;
}

} // namespace daderuz::platform::x11
