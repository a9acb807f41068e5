#include "BRContainerFacts.h"

#include "MediaLogging.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include <QFile>

#include <memory>

BRContainerFacts BRContainerFacts::readFile(const QString& path) {
    BRContainerFacts facts;
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_FATAL); // the demuxers' remarks on odd files are not ours to print
        return true;
    }();
    Q_UNUSED(quiet);
    AVFormatContext* context = avformat_alloc_context();
    if (!context)
        return facts;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", "mp3,mov,mp4,m4a,aac", 0);
    const QByteArray name = QFile::encodeName(path);
    // On failure the context is freed by the call.
    const int opened = avformat_open_input(&context, name.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        qCDebug(lcMetadata) << "container not readable" << path << opened;
        return facts;
    }
    std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> guard(&context, avformat_close_input);
    if (context->duration == AV_NOPTS_VALUE || context->duration <= 0) {
        // Streams without a length in their header (an MP3 without a Xing frame) are measured.
        context->probesize = 1 << 20;
        avformat_find_stream_info(context, nullptr);
    }
    facts.opened = true;
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        facts.duration = MediaTime::make(context->duration, AV_TIME_BASE);
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        const AVCodecParameters* codec = stream->codecpar;
        if (codec->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        // A cover or chapter picture stored as a video track is no video.
        if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) || codec->codec_id == AV_CODEC_ID_MJPEG ||
            codec->codec_id == AV_CODEC_ID_PNG)
            continue;
        facts.video = true;
        double width = codec->width, height = codec->height;
        const AVRational aspect =
            stream->sample_aspect_ratio.num > 0 ? stream->sample_aspect_ratio : codec->sample_aspect_ratio;
        if (aspect.num > 0 && aspect.den > 0)
            width = width * aspect.num / aspect.den;
        facts.pictureSize = QSizeF(width, height);
        break;
    }
    return facts;
}
