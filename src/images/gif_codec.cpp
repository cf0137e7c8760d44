// GIF through giflib: the first frame, drawn on a transparent canvas the size
// of the logical screen, as RGBA. Only the records up to the first frame are
// read, so a long animation costs no more than its first picture.
#include <cstring>

#include <gif_lib.h>

#include "images/codec.h"

namespace qwl::images {
namespace {

// Read cursor that giflib hands back to gif_read as its user data. pos never passes bytes.size(),
// so the subtraction that gives the bytes left cannot wrap.
struct GifInput {
    ByteView bytes;
    std::size_t pos = 0;
};

int gif_read(GifFileType* gif, GifByteType* out, int n) {
    auto* in = static_cast<GifInput*>(gif->UserData);
    std::size_t left = in->bytes.size() - in->pos;
    // A request past the end is cut short: 16 asked with 10 left copies 10 and returns 10, and
    // giflib takes the short count as a failed read.
    std::size_t take = n < 0 ? 0 : std::min<std::size_t>(std::size_t(n), left);
    std::memcpy(out, in->bytes.data() + in->pos, take);
    in->pos += take;
    return int(take);
}

std::string gif_error(int code) {
    // giflib gives null for a code it has no text for, and a std::string must not be built from
    // null.
    const char* text = GifErrorString(code);
    return text ? text : "GIF error";
}

// Closes the handle on every way out of decode_gif, early error returns included. The close status
// is dropped because the result is settled by then.
struct GifCloser {
    GifFileType* gif = nullptr;
    ~GifCloser() {
        int ignored = 0;
        if (gif) DGifCloseFile(gif, &ignored);
    }
};

}  // namespace

Result<Image> decode_gif(ByteView bytes) {
    QWL_TRY(check_picture_header(bytes));
    // Declared before the closer, so it is destroyed after it and giflib's pointer to it stays
    // valid through the close.
    GifInput input{bytes, 0};
    int code = 0;
    GifCloser file;
    file.gif = DGifOpen(&input, gif_read, &code);
    if (!file.gif) return err(gif_error(code));
    GifFileType* gif = file.gif;

    // Kept outside the loop because the graphics control extension comes as a record before its
    // image. The initial value, -1, matches no colour index.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return err(gif_error(gif->Error));
        if (record == TERMINATE_RECORD_TYPE) return err("GIF has no image");
        if (record == EXTENSION_RECORD_TYPE) {
            int ext_code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &ext_code, &ext) == GIF_ERROR) return err(gif_error(gif->Error));
            if (ext_code == GRAPHICS_EXT_FUNC_CODE && ext) {
                GraphicsControlBlock gcb;
                // ext[0] is the block's length and its data follows. A block of the wrong length
                // fails here and leaves the earlier value.
                if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
            }
            // The remaining sub-blocks must be drained until null, or the next record type would
            // be read from the middle of this extension.
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return err(gif_error(gif->Error));
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;

        if (DGifGetImageDesc(gif) == GIF_ERROR) return err(gif_error(gif->Error));
        const GifImageDesc& desc = gif->Image;
        if (desc.Width <= 0 || desc.Height <= 0) return err("GIF frame has no pixels");
        // A screen of zero size (some writers leave it out) is the frame's.
        std::uint32_t screen_w = gif->SWidth > 0 ? std::uint32_t(gif->SWidth) : std::uint32_t(desc.Left + desc.Width);
        std::uint32_t screen_h = gif->SHeight > 0 ? std::uint32_t(gif->SHeight) : std::uint32_t(desc.Top + desc.Height);
        QWL_TRY(check_decode_budget(screen_w, screen_h, 4, 8));
        QWL_TRY(check_decode_budget(std::uint64_t(desc.Width), std::uint64_t(desc.Height), 1, 8));
        // A frame's own colour table takes precedence over the screen's.
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!map || !map->Colors) return err("GIF has no colour table");

        std::vector<GifPixelType> raster(std::size_t(desc.Width) * std::size_t(desc.Height));
        if (desc.Interlace) {
            // Interlaced rows arrive in four passes: for height 10, rows 0 and 8, then 4, then 2
            // and 6, then the odd ones.
            static const int kStart[] = {0, 4, 2, 1};
            static const int kStep[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = kStart[pass]; y < desc.Height; y += kStep[pass])
                    if (DGifGetLine(gif, &raster[std::size_t(y) * desc.Width], desc.Width) == GIF_ERROR)
                        return err(gif_error(gif->Error));
        } else {
            for (int y = 0; y < desc.Height; ++y)
                if (DGifGetLine(gif, &raster[std::size_t(y) * desc.Width], desc.Width) == GIF_ERROR)
                    return err(gif_error(gif->Error));
        }

        Image img;
        img.width = screen_w;
        img.height = screen_h;
        img.channels = 4;
        img.depth = 8;
        img.allocate_zeroed();  // transparent black where the frame does not reach
        for (int y = 0; y < desc.Height; ++y) {
            std::int64_t cy = std::int64_t(desc.Top) + y;
            if (cy < 0 || cy >= std::int64_t(screen_h)) continue;
            for (int x = 0; x < desc.Width; ++x) {
                std::int64_t cx = std::int64_t(desc.Left) + x;
                // Clips to the canvas: Left 5 and Width 10 on a screen 12 wide keep x 0 to 6.
                if (cx < 0 || cx >= std::int64_t(screen_w)) continue;
                int index = raster[std::size_t(y) * desc.Width + x];
                // Skipped pixels stay transparent; the count test also keeps the lookup inside the
                // table.
                if (index == transparent || index >= map->ColorCount) continue;
                std::uint8_t* px = &img.samples8[(std::size_t(cy) * screen_w + std::size_t(cx)) * 4];
                px[0] = map->Colors[index].Red;
                px[1] = map->Colors[index].Green;
                px[2] = map->Colors[index].Blue;
                px[3] = 255;
            }
        }
        return img;
    }
}

}  // namespace qwl::images
