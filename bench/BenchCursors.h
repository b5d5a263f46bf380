// The cursor pictures of a benchmark project, stored as a recording stores
// them (the project's cursor image store: "cursors/<kind>.png" and
// "cursors.json"): an outlined arrow of 32 × 32 pixels with its hot spot at
// the tip, one per kind, so that the scene has a cursor to draw for every
// kind the events name.
#pragma once

#include "base/Result.h"
#include "platform/CursorImage.h"
#include "project/CursorImageStore.h"

#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <cstring>
#include <initializer_list>
#include <memory>

namespace daderuz::bench {

inline base::VoidResult writeRecordedCursors(const std::filesystem::path& folder,
                                             std::initializer_list<const char*> kinds)
{
    constexpr int kSide = 32;
    QImage picture(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(Qt::black);
        p.drawPolygon(QPolygonF({{2, 2}, {2, 24}, {8, 18}, {13, 28}, {17, 26}, {12, 17}, {20, 17}}));
    }
    auto image = std::make_shared<platform::CursorImage>();
    image->width = kSide;
    image->height = kSide;
    image->xhot = 2;
    image->yhot = 2;
    image->argb.resize(static_cast<size_t>(kSide) * kSide);
    std::memcpy(image->argb.data(), picture.constBits(), image->argb.size() * sizeof(uint32_t));

    project::cursorstore::CursorImages images;
    project::cursorstore::CursorInfos infos;
    for (const char* name : kinds) {
        const auto type = project::CursorType::fromRawValue(name);
        images.emplace_back(type, image);
        infos[type] = project::CursorInfo{type, {2, 2}, {kSide, kSide}, {}};
    }
    if (auto made = project::cursorstore::createCursorsDirectory(folder); !made)
        return made;
    return project::cursorstore::saveCursorImages(folder, images, infos);
}

} // namespace daderuz::bench
