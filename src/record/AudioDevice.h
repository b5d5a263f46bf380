// A microphone as the pickers, the device selection and the access request
// see it: the PulseAudio source's name as its identifier and its description
// as its name. Two devices are the same device when their ids are equal,
// whatever their names; the hash is that of the id alone.
// Plain value; thread-safe.
#pragma once

#include <QHashFunctions>
#include <QList>
#include <QMetaType>
#include <QString>

#include <functional>

namespace daderuz::record {

struct AudioDevice {
    QString id;
    QString name;

    friend bool operator==(const AudioDevice& a, const AudioDevice& b) { return a.id == b.id; }
};

inline size_t qHash(const AudioDevice& d, size_t seed = 0) { return ::qHash(d.id, seed); }

} // namespace daderuz::record

// Notification payloads carry devices and lists of them as QVariants.
Q_DECLARE_METATYPE(daderuz::record::AudioDevice)

template <>
struct std::hash<daderuz::record::AudioDevice> {
    size_t operator()(const daderuz::record::AudioDevice& d) const { return ::qHash(d.id); }
};
