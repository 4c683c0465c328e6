// JPEG through libjpeg. libjpeg reports fatal errors by calling error_exit,
// which must not return; we longjmp back to decodeJpeg. Nothing with a
// destructor lives in decodeJpeg's frame between setjmp and the jumps (the
// pixel vector belongs to the caller), so the jump skips no cleanup.
#include <csetjmp>
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "engine/image/ImageDecoders.h"

namespace engine::detail {
namespace {

// A progressive file may hold any number of scans; real pictures have a
// dozen. Far more is a crafted file made to burn time.
constexpr int kMaxScans = 256;

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    bool truncated;
    bool tooManyScans;
};

[[noreturn]] void onError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

void onMessage(j_common_ptr cinfo, int level) {
    // Warnings are level -1. Running out of data is a warning in libjpeg
    // (it pads the picture with grey); for us a truncated file is an error.
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (level < 0 && err->base.msg_code == JWRN_JPEG_EOF) {
        err->truncated = true;
    }
}

void onProgress(j_common_ptr cinfo) {
    if (cinfo->is_decompressor) {
        auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
        if (d->input_scan_number > kMaxScans) {
            reinterpret_cast<ErrorManager*>(cinfo->err)->tooManyScans = true;
            std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
        }
    }
}

void silent(j_common_ptr) {}

}  // namespace

ImageError decodeJpeg(const std::uint8_t* data, std::size_t size, const ImageLimits& limits,
                      std::vector<std::uint8_t>& pixels, std::uint32_t& width,
                      std::uint32_t& height) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr progress;
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = onError;
    err.base.emit_message = onMessage;
    err.base.output_message = silent;
    err.truncated = false;
    err.tooManyScans = false;
    // Volatile: read after a longjmp.
    volatile ImageError result = ImageError::Corrupt;

    if (setjmp(err.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        pixels.clear();
        return result;
    }
    jpeg_create_decompress(&cinfo);
    progress.progress_monitor = onProgress;
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return ImageError::Corrupt;
    }
    if (cinfo.image_width == 0 || cinfo.image_height == 0) {
        jpeg_destroy_decompress(&cinfo);
        return ImageError::Corrupt;
    }
    if (cinfo.image_width > limits.maxWidth || cinfo.image_height > limits.maxHeight) {
        jpeg_destroy_decompress(&cinfo);
        return ImageError::TooManyPixels;
    }
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&cinfo);
        return ImageError::Unsupported;
    }
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    width = cinfo.output_width;
    height = cinfo.output_height;
    const std::size_t stride = static_cast<std::size_t>(width) * 4u;
    pixels.resize(stride * height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels.data() + stride * cinfo.output_scanline;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
            break;
        }
        if (err.truncated) {
            break;
        }
    }
    bool complete = !err.truncated && cinfo.output_scanline == cinfo.output_height;
    if (complete) {
        jpeg_finish_decompress(&cinfo);
        complete = !err.truncated;
    }
    jpeg_destroy_decompress(&cinfo);
    if (!complete) {
        pixels.clear();
        width = height = 0;
        return ImageError::Corrupt;
    }
    return ImageError::None;
}

}  // namespace engine::detail
