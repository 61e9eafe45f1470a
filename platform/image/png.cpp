// Writing PNG files with libpng (see png.h): temporary file, then rename over the target
// (platform/file/output_file.h says which targets are written straight into instead).
// libpng reports errors by longjmp; nothing with a destructor lives across the setjmp.
// Compression level 3 with the Sub filter: on rendered frames, well under half the time of
// libpng's defaults for a file about a fifth larger. No ancillary chunks.
#include "platform/image/png.h"

#include "platform/file/output_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

struct PngErrorState {
    char message[200] = "";
    FILE* file = nullptr;
    int writeErrno = 0;  // errno of the write that failed
};

void OnPngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<PngErrorState*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, state->file) != length) {
        state->writeErrno = errno;
        png_error(png, "write error");
    }
}

void OnPngFlush(png_structp png) {
    auto* state = static_cast<PngErrorState*>(png_get_io_ptr(png));
    if (std::fflush(state->file) != 0) {
        state->writeErrno = errno;
        png_error(png, "write error");
    }
}

void OnPngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

bool SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// Writes the whole image to an open file; false with the reason in `state`.
bool WriteStream(FILE* file, const uint8_t* rgb, int width, int height, PngErrorState* state) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state, OnPngError, OnPngWarning);
    if (!png) {
        std::snprintf(state->message, sizeof state->message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        if (!info) std::snprintf(state->message, sizeof state->message, "out of memory");
        png_destroy_write_struct(&png, &info);
        return false;
    }
    state->file = file;
    png_set_write_fn(png, state, OnPngWrite, OnPngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 3);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    const size_t stride = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; ++y) png_write_row(png, rgb + stride * static_cast<size_t>(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WritePngRgb(const char* path, const uint8_t* rgb, int width, int height, std::string* error) {
    if (!path || !*path) return SetError(error, "no file name given for the PNG picture");
    if (!rgb || width <= 0 || height <= 0 || width > 1000000 || height > 1000000)
        return SetError(error, std::string("cannot write '") + path + "': the picture has no pixels");
    OutputFile out;
    if (!OutputOpen(path, false, &out, error)) return false;
    FILE* file = fdopen(out.fd, "wb");
    if (!file) {
        const int why = errno;
        OutputAbandon(&out);
        return SetError(error, std::string("cannot write '") + path + "': " + std::strerror(why));
    }
    out.fd = -1;  // the stream owns it now
    PngErrorState state;
    bool ok = WriteStream(file, rgb, width, height, &state);
    int savedErrno = state.writeErrno;
    if (ok && (std::fflush(file) != 0 || std::ferror(file))) {
        ok = false;
        savedErrno = errno;
    }
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        OutputAbandon(&out);
        const char* why = savedErrno ? std::strerror(savedErrno) : state.message[0] ? state.message : "write failed";
        return SetError(error, std::string("cannot write '") + path + "': " + why);
    }
    return OutputCommit(&out, error);
}
