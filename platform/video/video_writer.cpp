// The video file writer over FFmpeg's libraries (libavformat, libavcodec).
// The caller fills queue slots in place; the encoder thread converts each RGB picture to BT.709
// limited-range yuv420p (our own fixed-point conversion, straight into the encoder's frame),
// encodes it (libx264) with its sound (AAC, 48 kHz class rates), and muxes. The encoder thread
// sleeps on a condition variable while the queue is empty, and the caller while it is full.
// The file is written through our own I/O callbacks, so a full disk is caught where it happens:
// a reserve of space taken at open is given back then, and the index still gets written.
// Not here: any decision about what to render or when to stop (the caller's).
#include "platform/video/video_writer.h"

#include "platform/file/output_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kIoBufferSize = 1 << 16;
// Room kept for finishing a file on a full disk: the index (a few hundred KB for the whole show),
// a Matroska cluster still in memory, and the packets in flight (two raw pictures bound them).
constexpr off_t kReserveBase = 1 << 20;
constexpr int kMkvClusterBytes = 1 << 20;
constexpr int kMkvClusterMilliseconds = 2000;
constexpr int64_t kAacBitRate = 192000;

std::string AvErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

std::string LowerExtension(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool IsOutOfSpace(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

}  // namespace

struct VideoWriter {
    struct Slot {
        std::vector<uint8_t> rgb;
        std::vector<float> samples;
    };

    std::string path;
    VideoSettings settings;
    bool mp4 = false;
    int samplesPerFrame = 0;

    // The file, written only by the I/O callbacks (on the thread that muxes). `output` says where
    // it goes: under a temporary name until finished (see FinishFile), or straight into a device.
    OutputFile output;
    int fd = -1;
    int reserveFd = -1;   // an unnamed file holding the reserve, closed when the disk is full
    int writeError = 0;   // errno of the first failed write
    bool outOfSpace = false;

    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;

    // Sound waiting for a whole encoder frame, one plane per channel.
    std::vector<float> pendingLeft, pendingRight;
    int pending = 0;
    int64_t videoPts = 0;
    int64_t audioPts = 0;
    // Frames 0 to framesWritten - 1 are all in the muxer's hands; later ones that came out of the
    // encoder before an earlier one (B-frames reorder) wait in laterFrames, sorted.
    int64_t framesWritten = 0;
    std::vector<int64_t> laterFrames;
    int64_t samplesWritten = 0;  // the end of the last sound packet handed to the muxer

    std::vector<Slot> slots;
    std::mutex lock;  // guards first, queued, closing, failed, failure
    std::condition_variable changed;
    int first = 0;    // oldest queued slot
    int queued = 0;
    bool closing = false;
    bool failed = false;
    std::string failure;
    std::thread encoder;
};

namespace {

bool Fail(VideoWriter* w, const std::string& reason) {
    {
        std::lock_guard<std::mutex> guard(w->lock);
        if (!w->failed) {
            w->failed = true;
            w->failure = reason;
        }
    }
    w->changed.notify_all();
    return false;
}

std::string WriteFailureText(const VideoWriter* w, int avError) {
    if (w->outOfSpace) return "no space left writing '" + w->path + "'";
    int error = w->writeError;
    return "cannot write '" + w->path + "': " + (error ? std::strerror(error) : AvErrorText(avError));
}

void ReleaseReserve(VideoWriter* w) {
    if (w->reserveFd >= 0) close(w->reserveFd);
    w->reserveFd = -1;
}

int WritePacket(void* opaque, uint8_t* data, int size) {
    auto* w = static_cast<VideoWriter*>(opaque);
    int done = 0;
    while (done < size) {
        ssize_t n = write(w->fd, data + done, static_cast<size_t>(size - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        int error = n == 0 ? EIO : errno;
        if (error == EINTR) continue;
        if (IsOutOfSpace(error) && w->reserveFd >= 0) {
            // Give the reserve back and go on with this write: what the muxer has been told is
            // written must be on disk for the index to be right. No new frames are taken now.
            ReleaseReserve(w);
            w->outOfSpace = true;
            if (!w->writeError) w->writeError = error;
            continue;
        }
        if (!w->writeError) w->writeError = error;
        if (IsOutOfSpace(error)) w->outOfSpace = true;
        return AVERROR(error);
    }
    return size;
}

int64_t SeekFile(void* opaque, int64_t offset, int whence) {
    auto* w = static_cast<VideoWriter*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat info;
        return fstat(w->fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : AVERROR(errno);
    }
    off_t at = lseek(w->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

void CountFrame(VideoWriter* w, int64_t frame) {
    if (frame != w->framesWritten) {
        w->laterFrames.insert(std::upper_bound(w->laterFrames.begin(), w->laterFrames.end(), frame), frame);
        return;
    }
    ++w->framesWritten;
    size_t absorbed = 0;
    while (absorbed < w->laterFrames.size() && w->laterFrames[absorbed] == w->framesWritten) {
        ++w->framesWritten;
        ++absorbed;
    }
    w->laterFrames.erase(w->laterFrames.begin(), w->laterFrames.begin() + static_cast<std::ptrdiff_t>(absorbed));
}

// Sends one frame (null: the end of the stream) and muxes the packets that come out.
bool Encode(VideoWriter* w, AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    int ret = avcodec_send_frame(codec, frame);
    if (ret < 0) return Fail(w, "encoding '" + w->path + "' failed: " + AvErrorText(ret));
    for (;;) {
        ret = avcodec_receive_packet(codec, w->packet);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
        if (ret < 0) return Fail(w, "encoding '" + w->path + "' failed: " + AvErrorText(ret));
        const bool isVideo = codec == w->video;
        const int64_t frameIndex = w->packet->pts;
        const int64_t soundEnd = w->packet->pts + w->packet->duration;
        if (isVideo && w->packet->duration == 0) w->packet->duration = 1;
        av_packet_rescale_ts(w->packet, codec->time_base, stream->time_base);
        w->packet->stream_index = stream->index;
        ret = av_interleaved_write_frame(w->format, w->packet);
        if (ret < 0) return Fail(w, WriteFailureText(w, ret));
        if (isVideo) CountFrame(w, frameIndex);
        else w->samplesWritten = std::max(w->samplesWritten, soundEnd);
        if (w->outOfSpace) return Fail(w, WriteFailureText(w, 0));
    }
}

bool EncodePicture(VideoWriter* w, const uint8_t* rgb) {
    int ret = av_frame_make_writable(w->picture);
    if (ret < 0) return Fail(w, "encoding '" + w->path + "' failed: " + AvErrorText(ret));
    AVFrame* p = w->picture;
    VideoConvertRgbToYuv420(rgb, w->settings.width, w->settings.height, p->data[0], p->linesize[0], p->data[1],
                            p->linesize[1], p->data[2], p->linesize[2]);
    w->picture->pts = w->videoPts++;
    return Encode(w, w->video, w->videoStream, w->picture);
}

// Encodes the first `count` pending samples as one frame (count < frame size only at the end).
bool EncodeSoundFrame(VideoWriter* w, int count) {
    int ret = av_frame_make_writable(w->sound);
    if (ret < 0) return Fail(w, "encoding '" + w->path + "' failed: " + AvErrorText(ret));
    w->sound->nb_samples = count;
    std::memcpy(w->sound->data[0], w->pendingLeft.data(), sizeof(float) * static_cast<size_t>(count));
    std::memcpy(w->sound->data[1], w->pendingRight.data(), sizeof(float) * static_cast<size_t>(count));
    int rest = w->pending - count;
    std::memmove(w->pendingLeft.data(), w->pendingLeft.data() + count, sizeof(float) * static_cast<size_t>(rest));
    std::memmove(w->pendingRight.data(), w->pendingRight.data() + count, sizeof(float) * static_cast<size_t>(rest));
    w->pending = rest;
    w->sound->pts = w->audioPts;
    w->audioPts += count;
    return Encode(w, w->audio, w->audioStream, w->sound);
}

bool EncodeSound(VideoWriter* w, const float* interleaved) {
    for (int i = 0; i < w->samplesPerFrame; ++i) {
        w->pendingLeft[static_cast<size_t>(w->pending + i)] = interleaved[2 * i];
        w->pendingRight[static_cast<size_t>(w->pending + i)] = interleaved[2 * i + 1];
    }
    w->pending += w->samplesPerFrame;
    while (w->pending >= w->audio->frame_size)
        if (!EncodeSoundFrame(w, w->audio->frame_size)) return false;
    return true;
}

void EncoderLoop(VideoWriter* w) {
    std::unique_lock<std::mutex> guard(w->lock);
    for (;;) {
        w->changed.wait(guard, [w] { return w->queued > 0 || w->closing; });
        if (w->queued == 0) return;
        VideoWriter::Slot& slot = w->slots[static_cast<size_t>(w->first)];
        bool take = !w->failed;  // after a failure queued frames are dropped
        guard.unlock();
        if (take && (!w->video || EncodePicture(w, slot.rgb.data())) && w->audio) EncodeSound(w, slot.samples.data());
        guard.lock();
        w->first = (w->first + 1) % static_cast<int>(w->slots.size());
        --w->queued;
        w->changed.notify_all();
    }
}

void FreeEncoding(VideoWriter* w) {
    av_frame_free(&w->picture);
    av_frame_free(&w->sound);
    av_packet_free(&w->packet);
    avcodec_free_context(&w->video);
    avcodec_free_context(&w->audio);
    if (w->format) avformat_free_context(w->format);
    w->format = nullptr;
    if (w->io) {
        av_freep(&w->io->buffer);
        avio_context_free(&w->io);
    }
    ReleaseReserve(w);
    if (w->fd >= 0) close(w->fd);
    w->fd = -1;
}

// Fails the open: frees everything and removes the temporary file begun; a file that had the
// name stays as it was.
VideoWriter* Abandon(VideoWriter* w, std::string* error, const std::string& reason) {
    FreeEncoding(w);
    OutputAbandon(&w->output);
    if (error) *error = reason;
    delete w;
    return nullptr;
}

bool OpenVideoEncoder(VideoWriter* w, std::string* reason) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        *reason = "this FFmpeg has no libx264 encoder";
        return false;
    }
    w->video = avcodec_alloc_context3(codec);
    if (!w->video) {
        *reason = "out of memory";
        return false;
    }
    const VideoSettings& s = w->settings;
    w->video->width = s.width;
    w->video->height = s.height;
    w->video->time_base = AVRational{1, s.fps};
    w->video->framerate = AVRational{s.fps, 1};
    w->video->pix_fmt = AV_PIX_FMT_YUV420P;
    w->video->gop_size = 2 * s.fps;
    w->video->color_range = AVCOL_RANGE_MPEG;
    w->video->colorspace = AVCOL_SPC_BT709;
    w->video->color_primaries = AVCOL_PRI_BT709;
    w->video->color_trc = AVCOL_TRC_BT709;
    w->video->sample_aspect_ratio = AVRational{1, 1};
    if (w->format->oformat->flags & AVFMT_GLOBALHEADER) w->video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", s.preset, 0);
    av_dict_set_int(&options, "crf", s.crf, 0);
    if (s.threads > 0) av_dict_set_int(&options, "threads", s.threads, 0);
    int ret = avcodec_open2(w->video, codec, &options);
    av_dict_free(&options);
    if (ret < 0) {
        *reason = "cannot start the H.264 encoder: " + AvErrorText(ret);
        return false;
    }
    w->videoStream = avformat_new_stream(w->format, nullptr);
    if (!w->videoStream || avcodec_parameters_from_context(w->videoStream->codecpar, w->video) < 0) {
        *reason = "out of memory";
        return false;
    }
    w->videoStream->time_base = w->video->time_base;
    w->videoStream->avg_frame_rate = w->video->framerate;
    w->videoStream->r_frame_rate = w->video->framerate;

    w->picture = av_frame_alloc();
    if (!w->picture) {
        *reason = "out of memory";
        return false;
    }
    w->picture->format = AV_PIX_FMT_YUV420P;
    w->picture->width = s.width;
    w->picture->height = s.height;
    if (av_frame_get_buffer(w->picture, 0) < 0) {
        *reason = "out of memory";
        return false;
    }
    return true;
}

bool OpenAudioEncoder(VideoWriter* w, std::string* reason) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
        *reason = "this FFmpeg has no AAC encoder";
        return false;
    }
    w->audio = avcodec_alloc_context3(codec);
    if (!w->audio) {
        *reason = "out of memory";
        return false;
    }
    w->audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    w->audio->sample_rate = w->settings.sampleRate;
    av_channel_layout_default(&w->audio->ch_layout, 2);
    w->audio->bit_rate = kAacBitRate;
    w->audio->time_base = AVRational{1, w->settings.sampleRate};
    if (w->format->oformat->flags & AVFMT_GLOBALHEADER) w->audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int ret = avcodec_open2(w->audio, codec, nullptr);
    if (ret < 0) {
        *reason = "cannot start the AAC encoder: " + AvErrorText(ret);
        return false;
    }
    w->audioStream = avformat_new_stream(w->format, nullptr);
    if (!w->audioStream || avcodec_parameters_from_context(w->audioStream->codecpar, w->audio) < 0) {
        *reason = "out of memory";
        return false;
    }
    w->audioStream->time_base = w->audio->time_base;

    int frameSize = w->audio->frame_size > 0 ? w->audio->frame_size : 1024;
    w->audio->frame_size = frameSize;
    w->sound = av_frame_alloc();
    if (!w->sound) {
        *reason = "out of memory";
        return false;
    }
    w->sound->format = AV_SAMPLE_FMT_FLTP;
    w->sound->sample_rate = w->settings.sampleRate;
    w->sound->nb_samples = frameSize;
    av_channel_layout_copy(&w->sound->ch_layout, &w->audio->ch_layout);
    if (av_frame_get_buffer(w->sound, 0) < 0) {
        *reason = "out of memory";
        return false;
    }
    size_t capacity = static_cast<size_t>(frameSize + w->samplesPerFrame);
    w->pendingLeft.assign(capacity, 0.0f);
    w->pendingRight.assign(capacity, 0.0f);
    return true;
}

// Gives a finished file with at least one frame (all of them, with wholeFrames) its name; otherwise
// removes the temporary file and leaves what had the name as it was. True when the name now holds
// this writer's file.
bool FinishFile(VideoWriter* w, bool finished, bool complete, std::string* reason) {
    if (w->output.straight) return true;
    const bool empty = w->settings.picture ? w->framesWritten == 0 : w->samplesWritten <= 0;
    const bool partial = w->settings.wholeFrames > 0 && (!complete || w->framesWritten != w->settings.wholeFrames);
    if (!finished || empty || partial) {
        OutputAbandon(&w->output);
        return false;
    }
    std::string why;
    if (OutputCommit(&w->output, &why)) return true;
    if (reason->empty()) *reason = why;
    return false;
}

}  // namespace

VideoWriter* VideoOpen(const char* path, const VideoSettings& settings, std::string* error) {
    auto* w = new VideoWriter;
    w->path = path;
    w->settings = settings;
    std::string ext = LowerExtension(w->path);
    const char* formatName = nullptr;
    if (ext == ".mp4") {
        formatName = "mp4";
        w->mp4 = true;
    } else if (ext == ".mkv") {
        formatName = "matroska";
    } else if (ext == ".m4a" && !settings.picture) {
        formatName = "ipod";
        w->mp4 = true;
    } else if (!settings.picture) {
        return Abandon(w, error, "'" + w->path + "': a sound file name ends in .m4a");
    } else {
        return Abandon(w, error, "'" + w->path + "': a video file name ends in .mp4 or .mkv");
    }
    if (!settings.picture && settings.sampleRate <= 0) return Abandon(w, error, "a sound file needs its sound");
    if (settings.picture && (settings.width <= 0 || settings.height <= 0 || settings.width % 2 || settings.height % 2))
        return Abandon(w, error, "a video needs an even width and height, not " + std::to_string(settings.width) +
                                     "x" + std::to_string(settings.height));
    if (settings.fps <= 0 || settings.queueLength <= 0 || settings.sampleRate < 0 ||
        settings.sampleRate % settings.fps)
        return Abandon(w, error, "bad video settings");
    w->samplesPerFrame = settings.sampleRate / settings.fps;
    av_log_set_level(settings.verbose ? AV_LOG_INFO : AV_LOG_ERROR);

    std::string reason;
    if (!OutputOpen(path, true, &w->output, &reason)) return Abandon(w, error, reason);
    w->fd = w->output.fd;
    w->output.fd = -1;  // closed by FreeEncoding or VideoClose
    // The muxer knows the file by the name it is written under: MP4's second pass, which moves the
    // index to the front, reopens it by that name.
    const std::string writtenAs = w->output.straight ? w->path : w->output.temporary;
    // An unnamed file beside the output holds the reserve; it vanishes when closed.
    w->reserveFd = open(DirectoryOf(w->output.target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (w->reserveFd >= 0) {
        const off_t reserve = kReserveBase + (w->mp4 ? 0 : kMkvClusterBytes) +
                              (settings.picture ? 3 * static_cast<off_t>(settings.width) * settings.height : 0);
        int ret = posix_fallocate(w->reserveFd, 0, reserve);
        if (ret == ENOSPC || ret == EDQUOT)
            return Abandon(w, error, "cannot write '" + w->path + "': " + std::strerror(ret));
        if (ret != 0) ReleaseReserve(w);
    }

    if (avformat_alloc_output_context2(&w->format, nullptr, formatName, writtenAs.c_str()) < 0 || !w->format)
        return Abandon(w, error, "cannot set up the " + std::string(formatName) + " muxer");
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (buffer) w->io = avio_alloc_context(buffer, kIoBufferSize, 1, w, nullptr, WritePacket, SeekFile);
    if (!w->io) {
        av_free(buffer);
        return Abandon(w, error, "out of memory");
    }
    w->format->pb = w->io;
    w->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (settings.picture && !OpenVideoEncoder(w, &reason)) return Abandon(w, error, reason);
    if (settings.sampleRate > 0 && !OpenAudioEncoder(w, &reason)) return Abandon(w, error, reason);
    w->packet = av_packet_alloc();
    if (!w->packet) return Abandon(w, error, "out of memory");

    if (settings.comment) av_dict_set(&w->format->metadata, "comment", settings.comment, 0);
    AVDictionary* muxOptions = nullptr;
    if (w->mp4) {
        av_dict_set(&muxOptions, "movflags", "+faststart", 0);
    } else {
        av_dict_set_int(&muxOptions, "cluster_size_limit", kMkvClusterBytes, 0);
        av_dict_set_int(&muxOptions, "cluster_time_limit", kMkvClusterMilliseconds, 0);
    }
    int ret = avformat_write_header(w->format, &muxOptions);
    av_dict_free(&muxOptions);
    if (ret >= 0) {
        avio_flush(w->io);
        if (w->io->error < 0) ret = w->io->error;
    }
    if (ret < 0) return Abandon(w, error, WriteFailureText(w, ret));

    w->laterFrames.reserve(64);
    w->slots.resize(static_cast<size_t>(settings.queueLength));
    for (VideoWriter::Slot& slot : w->slots) {
        if (settings.picture)
            slot.rgb.assign(static_cast<size_t>(settings.width) * static_cast<size_t>(settings.height) * 3, 0);
        slot.samples.assign(static_cast<size_t>(2 * w->samplesPerFrame), 0.0f);
    }
    w->encoder = std::thread(EncoderLoop, w);
    return w;
}

int VideoSamplesPerFrame(const VideoWriter* writer) { return writer->samplesPerFrame; }

bool VideoNextFrame(VideoWriter* w, uint8_t** rgb, float** audio) {
    std::unique_lock<std::mutex> guard(w->lock);
    w->changed.wait(guard, [w] { return w->queued < static_cast<int>(w->slots.size()) || w->failed; });
    if (w->failed) return false;
    size_t next = static_cast<size_t>((w->first + w->queued) % static_cast<int>(w->slots.size()));
    VideoWriter::Slot& slot = w->slots[next];
    *rgb = slot.rgb.empty() ? nullptr : slot.rgb.data();
    *audio = slot.samples.empty() ? nullptr : slot.samples.data();
    return true;
}

void VideoSubmitFrame(VideoWriter* w) {
    {
        std::lock_guard<std::mutex> guard(w->lock);
        ++w->queued;
    }
    w->changed.notify_all();
}

bool VideoFailed(VideoWriter* w, std::string* reason) {
    std::lock_guard<std::mutex> guard(w->lock);
    if (w->failed && reason) *reason = w->failure;
    return w->failed;
}

bool VideoClose(VideoWriter* w, VideoResult* result, std::string* error) {
    {
        std::lock_guard<std::mutex> guard(w->lock);
        w->closing = true;
    }
    w->changed.notify_all();
    w->encoder.join();

    // The encoder thread has ended: from here on this thread alone touches the writer.
    if (!w->failed) {
        if (w->video) Encode(w, w->video, w->videoStream, nullptr);
        if (w->audio && !w->failed && (w->pending == 0 || EncodeSoundFrame(w, w->pending)))
            Encode(w, w->audio, w->audioStream, nullptr);
    }
    if (w->failed && w->mp4) {
        // No second pass over the file that may no longer fit: the index goes at the end.
        av_opt_set(w->format->priv_data, "movflags", "-faststart", 0);
    }
    int ret = av_write_trailer(w->format);
    if (ret >= 0) {
        avio_flush(w->io);
        if (w->io->error < 0) ret = w->io->error;
    }
    bool complete = !w->failed && ret >= 0;
    std::string reason = w->failure;
    if (ret < 0 && reason.empty()) reason = WriteFailureText(w, ret);
    struct stat info;
    if (result) {
        result->finished = ret >= 0;
        result->frames = w->settings.picture ? w->framesWritten : w->samplesWritten / std::max(1, w->samplesPerFrame);
        result->laterFrames = w->laterFrames;
        result->samples = w->samplesWritten;
        result->bytes = fstat(w->fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
    }
    if (close(w->fd) != 0 && complete) {
        complete = false;
        reason = "cannot write '" + w->path + "': " + std::strerror(errno);
    }
    w->fd = -1;
    FreeEncoding(w);
    const bool named = FinishFile(w, ret >= 0, complete, &reason);
    if (result) result->named = named;
    if (!named) complete = false;
    delete w;
    if (!complete && error) *error = reason;
    return complete;
}

namespace {

// BT.709 limited range in 16-bit fixed point: Y = 16 + 219/255 (Kr R + Kg G + Kb B), and the two
// colour differences scaled to 224/255 of ±0.5. Chroma is computed from the sum of a 2 × 2 block.
constexpr int kShift = 16;
constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1.0 - kKr - kKb;
constexpr int Fixed(double x) {
    return x >= 0 ? static_cast<int>(x * (1 << kShift) + 0.5) : -static_cast<int>(-x * (1 << kShift) + 0.5);
}
constexpr double kLuma = 219.0 / 255.0, kChroma = 224.0 / 255.0;
constexpr int kYr = Fixed(kLuma * kKr), kYg = Fixed(kLuma * kKg), kYb = Fixed(kLuma * kKb);
constexpr int kUr = Fixed(-kChroma * 0.5 * kKr / (1 - kKb)), kUg = Fixed(-kChroma * 0.5 * kKg / (1 - kKb)),
              kUb = Fixed(kChroma * 0.5);
constexpr int kVr = Fixed(kChroma * 0.5), kVg = Fixed(-kChroma * 0.5 * kKg / (1 - kKr)),
              kVb = Fixed(-kChroma * 0.5 * kKb / (1 - kKr));
constexpr int kYOffset = (16 << kShift) + (1 << (kShift - 1));
constexpr int kCOffset = (128 << (kShift + 2)) + (1 << (kShift + 1));  // on sums of four pixels

inline uint8_t Luma(const uint8_t* p) { return static_cast<uint8_t>((kYr * p[0] + kYg * p[1] + kYb * p[2] + kYOffset) >> kShift); }

}  // namespace

void VideoConvertRgbToYuv420(const uint8_t* rgb, int width, int height, uint8_t* y, int yStride, uint8_t* u,
                             int uStride, uint8_t* v, int vStride) {
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    for (int row = 0; row < height; row += 2) {
        const uint8_t* top = rgb + static_cast<size_t>(row) * rowBytes;
        const uint8_t* bottom = top + rowBytes;
        uint8_t* y0 = y + static_cast<ptrdiff_t>(row) * yStride;
        uint8_t* y1 = y0 + yStride;
        uint8_t* uRow = u + static_cast<ptrdiff_t>(row / 2) * uStride;
        uint8_t* vRow = v + static_cast<ptrdiff_t>(row / 2) * vStride;
        for (int x = 0; x < width; ++x) {
            y0[x] = Luma(top + 3 * x);
            y1[x] = Luma(bottom + 3 * x);
        }
        for (int x = 0; x < width / 2; ++x) {
            const uint8_t* a = top + 6 * x;
            const uint8_t* b = bottom + 6 * x;
            const int r = a[0] + a[3] + b[0] + b[3];
            const int g = a[1] + a[4] + b[1] + b[4];
            const int bl = a[2] + a[5] + b[2] + b[5];
            uRow[x] = static_cast<uint8_t>((kUr * r + kUg * g + kUb * bl + kCOffset) >> (kShift + 2));
            vRow[x] = static_cast<uint8_t>((kVr * r + kVg * g + kVb * bl + kCOffset) >> (kShift + 2));
        }
    }
}
