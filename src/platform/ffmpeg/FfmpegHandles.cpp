/*
 * Turns FFmpeg return codes into readable text and lowers FFmpeg's console logging to errors, once
 * per process.
 */
#include "platform/ffmpeg/FfmpegHandles.h"

#include <mutex>

namespace daderuz::platform::ffmpeg {

std::string avErrorText(int err)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    return text;
}

void quietFfmpegLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

} // namespace daderuz::platform::ffmpeg
