// Writes the seed corpora of the fuzz targets: fuzz_make_corpus <folder> fills <folder>/<reader>/
// with a few small valid inputs per reader, each made here from scratch with the project's own
// writers (encoders, containers, JSON records) or stb_image_write, so every byte is known.
// Inputs a fuzzer once found a fault with are not made here: they are committed as found.
#include "blocks/LZ4Block.h"
#include "blocks/MemoryBlock.h"
#include "blocks/ZstdBlock.h"
#include "image/DdsHeader.h"
#include "kvstore/CacheRecords.h"
#include "kvstore/HashText.h"
#include "kvstore/KVPersistJSONWriter.h"
#include "texcomp/Profiles.h"
#include "texcomp/TextureCompressor.h"

#include <stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Set once by main from argv[1] before any Save; every seed path is built under it.
std::string g_root;

// Writes one seed file as <root>/<reader>/<name>. An existing reader folder is fine, so the mkdir
// result is ignored and any real failure shows up at fopen. A failed open, a short write or a
// failed close ends the program with status 1, so a corpus is never left partly written without
// notice.
void Save(const char* reader, const char* name, const Bytes& bytes)
{
    const std::string folder = g_root + "/" + reader;
    mkdir(folder.c_str(), 0755);
    const std::string path = folder + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "make_corpus: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// The string's bytes without a terminating zero, as the readers see a file's content.
Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Takes a by value so the result can be built in place and returned; b is appended after a.
Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// w x h texels of 8-bit RGBA: gradients, a checker in blue and an alpha ramp, so that blocks
// of every kind of content come out of the encoders.
Bytes Texels(int32_t w, int32_t h, int32_t seed)
{
    // Row-major, 4 bytes a texel. For w = 5, x = 4, red is 4 * 255 / 4 = 255 plus seed, wrapping
    // in the uint8_t cast. The checker switches every 2 texels. Alpha reaches 255 only at the far
    // corner, e.g. (4, 2) in 5 x 3 gives 6 * 255 / 6. The divisors fall back to 1 so a 1-texel
    // side gives 0, not a division by zero.
    Bytes texels(size_t(w) * h * 4);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* t = &texels[(size_t(y) * w + x) * 4];
            t[0] = uint8_t(x * 255 / (w > 1 ? w - 1 : 1) + seed);
            t[1] = uint8_t(y * 255 / (h > 1 ? h - 1 : 1));
            t[2] = uint8_t(((x / 2 + y / 2 + seed) & 1) ? 220 : 30);
            t[3] = uint8_t((x + y) * 255 / (w + h > 2 ? w + h - 2 : 1));
        }
    }
    return texels;
}

enum class Bc { Bc1, Bc3, Bc7 };

// The blocks of a w x h level (edge blocks repeat the last texel row and column).
Bytes EncodeLevel(Bc kind, int32_t w, int32_t h, int32_t seed)
{
    // Rounds each side up to whole 4 x 4 blocks, e.g. 5 becomes 8 and 3 becomes 4.
    const int32_t pw = (w + 3) / 4 * 4;
    const int32_t ph = (h + 3) / 4 * 4;
    const Bytes texels = Texels(w, h, seed);
    Bytes padded(size_t(pw) * ph * 4);
    // Clamps the row and column into the real image, so a 5 x 3 level fills its 8 x 4 surface with
    // copies of column 4 and row 2.
    for (int32_t y = 0; y < ph; ++y)
        for (int32_t x = 0; x < pw; ++x)
            std::memcpy(&padded[(size_t(y) * pw + x) * 4],
                        &texels[(size_t(y < h ? y : h - 1) * w + (x < w ? x : w - 1)) * 4], 4);
    rgba_surface surface{padded.data(), pw, ph, pw * 4};
    // BC1 blocks take 8 bytes, BC3 and BC7 16. For example, 8 x 8 BC1 gives 2 * 2 * 8 = 32 bytes.
    Bytes blocks(size_t(pw / 4) * (ph / 4) * (kind == Bc::Bc1 ? 8 : 16));
    if (kind == Bc::Bc1) {
        CompressBlocksBC1(&surface, blocks.data());
    } else if (kind == Bc::Bc3) {
        CompressBlocksBC3(&surface, blocks.data());
    } else {
        bc7_enc_settings settings;
        GetProfile_alpha_fast(&settings);
        CompressBlocksBC7(&surface, blocks.data(), &settings);
    }
    return blocks;
}

// The side of a mip level, never below 1: 8 at level 4 shifts to 0 and gives 1, while 16 at level
// 4 gives 1 directly.
int32_t Side(int32_t side, int32_t level)
{
    return side >> level ? side >> level : 1;
}

// Level i uses seed i, so each level's content differs from a scaled copy of the one above. Levels
// follow each other with no padding between them.
Bytes BlockChain(Bc kind, int32_t w, int32_t h, int32_t levels)
{
    Bytes chain;
    for (int32_t i = 0; i < levels; ++i)
        chain = Concat(chain, EncodeLevel(kind, Side(w, i), Side(h, i), i));
    return chain;
}

// Plain texels of every level, bytesPerTexel bytes taken from the RGBA texels.
Bytes PlainChain(int32_t w, int32_t h, int32_t levels, int32_t bytesPerTexel)
{
    Bytes chain;
    for (int32_t i = 0; i < levels; ++i) {
        // Keeps the first bytesPerTexel bytes of each RGBA texel: 3 keeps R, G and B, 2 keeps R
        // and G, and 1 keeps R alone.
        const Bytes texels = Texels(Side(w, i), Side(h, i), i);
        for (size_t t = 0; t < texels.size(); t += 4)
            chain.insert(chain.end(), texels.begin() + t, texels.begin() + t + bytesPerTexel);
    }
    return chain;
}

Dds::Header Header(uint32_t w, uint32_t h, uint32_t levels)
{
    Dds::Header header{};
    // 124 and the pixel format's 32 are the structure sizes the DDS format fixes; readers compare
    // them.
    header.dwSize = 124;
    header.dwFlags = Dds::kFlagCaps | Dds::kFlagHeight | Dds::kFlagWidth | Dds::kFlagPixelFormat | Dds::kFlagMipMapCount;
    header.dwHeight = h;
    header.dwWidth = w;
    header.dwMipMapCount = levels;
    header.dwDepth = 1;
    header.ddspf.dwSize = 32;
    // The complex and mipmap caps are set only when there is more than one level.
    header.dwCaps = Dds::kCapsTexture | (levels > 1 ? Dds::kCapsComplex | Dds::kCapsMipMap : 0);
    return header;
}

Dds::Header FourCC(uint32_t w, uint32_t h, uint32_t levels, uint32_t fourCC, uint32_t bytesPerBlock)
{
    Dds::Header header = Header(w, h, levels);
    header.dwFlags |= Dds::kFlagLinearSize;
    // The linear size of level 0 only. For example, 16 x 8 BC3 gives 4 * 2 * 16 = 128.
    header.dwPitchOrLinearSize = (w + 3) / 4 * ((h + 3) / 4) * bytesPerBlock;
    header.ddspf.dwFlags = Dds::kPfFourCC;
    header.ddspf.dwFourCC = fourCC;
    return header;
}

Dds::Header Masks(uint32_t w, uint32_t h, uint32_t levels, uint32_t flags, uint32_t bits, uint32_t r, uint32_t g,
                  uint32_t b, uint32_t a)
{
    Dds::Header header = Header(w, h, levels);
    header.dwFlags |= Dds::kFlagPitch;
    // The row pitch of level 0 in bytes, e.g. 3 texels of 24 bits give 9.
    header.dwPitchOrLinearSize = w * bits / 8;
    // In field order: structure size, flags, a zero FourCC, the bit count, then the red, green,
    // blue and alpha masks.
    header.ddspf = {32, flags, 0, bits, r, g, b, a};
    return header;
}

// Lays out the magic, the header copied byte for byte, the optional DX10 header, then the level
// data. This relies on the structs having the file's layout.
Bytes Dds(const Dds::Header& header, const Bytes& data, const Dds::HeaderDx10* dx10 = nullptr)
{
    Bytes file(4 + sizeof header);
    std::memcpy(file.data(), "DDS ", 4);
    std::memcpy(file.data() + 4, &header, sizeof header);
    if (dx10) {
        const auto* p = reinterpret_cast<const uint8_t*>(dx10);
        file.insert(file.end(), p, p + sizeof *dx10);
    }
    return Concat(file, data);
}

struct DdsSeed {
    const char* name;
    Bytes bytes;
};

std::vector<DdsSeed> DdsSeeds()
{
    using Dds::MakeFourCC;
    // main indexes this vector by position: 0 is BC1, 1 is BC3, 2 is BC7 with DX10 and 3 is RGBA8.
    // New seeds go after these.
    std::vector<DdsSeed> seeds;
    seeds.push_back({"bc1_8x8_4levels.dds", Dds(FourCC(8, 8, 4, MakeFourCC('D', 'X', 'T', '1'), 8), BlockChain(Bc::Bc1, 8, 8, 4))});
    seeds.push_back({"bc3_16x8_5levels.dds", Dds(FourCC(16, 8, 5, MakeFourCC('D', 'X', 'T', '5'), 16), BlockChain(Bc::Bc3, 16, 8, 5))});
    const Dds::HeaderDx10 bc7{98, 3, 0, 1, 0};
    Dds::Header dx10 = FourCC(8, 4, 2, Dds::kFourCCDx10, 16);
    seeds.push_back({"bc7_dx10_8x4_2levels.dds", Dds(dx10, BlockChain(Bc::Bc7, 8, 4, 2), &bc7)});
    seeds.push_back({"rgba8_4x4_3levels.dds",
                     Dds(Masks(4, 4, 3, Dds::kPfRgb | Dds::kPfAlphaPixels, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000), PlainChain(4, 4, 3, 4))});
    seeds.push_back({"rgbx8_5x3.dds", Dds(Masks(5, 3, 1, Dds::kPfRgb, 32, 0xFF, 0xFF00, 0xFF0000, 0), PlainChain(5, 3, 1, 4))});
    seeds.push_back({"bgr8_3x3.dds", Dds(Masks(3, 3, 1, Dds::kPfRgb, 24, 0xFF0000, 0xFF00, 0xFF, 0), PlainChain(3, 3, 1, 3))});
    seeds.push_back({"l8_4x2_2levels.dds", Dds(Masks(4, 2, 2, Dds::kPfLuminance, 8, 0xFF, 0, 0, 0), PlainChain(4, 2, 2, 1))});
    seeds.push_back({"b5g6r5_2x2.dds", Dds(Masks(2, 2, 1, Dds::kPfRgb, 16, 0xF800, 0x7E0, 0x1F, 0), PlainChain(2, 2, 1, 2))});
    // The data is two 2 x 2 RGBA8 chains, 32 bytes, which is 8 bytes a texel. The block size
    // passed is 0.
    seeds.push_back({"f16_2x2.dds", Dds(FourCC(2, 2, 1, 113, 0), Concat(PlainChain(2, 2, 1, 4), PlainChain(2, 2, 1, 4)))});
    Dds::Header cube = FourCC(4, 4, 2, MakeFourCC('D', 'X', 'T', '1'), 8);
    // A cube map also needs the complex cap even with one level. The faces follow one another,
    // each with its own whole mip chain.
    cube.dwCaps |= Dds::kCapsComplex;
    cube.dwCaps2 = Dds::kCaps2CubeMap | Dds::kCaps2AllFaces;
    Bytes faces;
    for (int32_t f = 0; f < 6; ++f)
        faces = Concat(faces, BlockChain(Bc::Bc1, 4, 4, 2));
    seeds.push_back({"cube_bc1_4x4_2levels.dds", Dds(cube, faces)});
    return seeds;
}

// The stb_image_write callback: each chunk the writer emits is appended to the Bytes passed as
// context.
void WriteToVector(void* context, void* data, int size)
{
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

Bytes Channels(const Bytes& rgba, int32_t channels)
{
    Bytes out;
    for (size_t t = 0; t < rgba.size(); t += 4)
        out.insert(out.end(), rgba.begin() + t, rgba.begin() + t + channels);
    return out;
}

// Every writer appends to out, so out is cleared before each new file. The same 5 x 3 texels go to
// each format, reduced to 3 or 1 channels where the format or the file is meant to use fewer.
void ImageSeeds()
{
    const int32_t w = 5;
    const int32_t h = 3;
    const Bytes rgba = Texels(w, h, 0);
    const Bytes rgb = Channels(rgba, 3);
    const Bytes grey = Channels(rgba, 1);
    Bytes out;
    stbi_write_png_to_func(WriteToVector, &out, w, h, 4, rgba.data(), w * 4);
    Save("decode_image", "rgba_5x3.png", out);
    out.clear();
    stbi_write_png_to_func(WriteToVector, &out, w, h, 1, grey.data(), w);
    Save("decode_image", "grey_5x3.png", out);
    out.clear();
    stbi_write_bmp_to_func(WriteToVector, &out, w, h, 3, rgb.data());
    Save("decode_image", "rgb_5x3.bmp", out);
    out.clear();
    // stb_image_write's global switch; the first TGA is written uncompressed and the second with
    // RLE.
    stbi_write_tga_with_rle = 0;
    stbi_write_tga_to_func(WriteToVector, &out, w, h, 4, rgba.data());
    Save("decode_image", "rgba_5x3.tga", out);
    out.clear();
    stbi_write_tga_with_rle = 1;
    stbi_write_tga_to_func(WriteToVector, &out, w, h, 3, rgb.data());
    Save("decode_image", "rgb_rle_5x3.tga", out);
    out.clear();
    // Dividing the 0..255 bytes by 64 gives floats from 0 to about 4, so the HDR file holds values
    // above 1.
    std::vector<float> hdr(rgb.begin(), rgb.end());
    for (float& v : hdr)
        v /= 64.0f;
    stbi_write_hdr_to_func(WriteToVector, &out, w, h, 3, hdr.data());
    Save("decode_image", "rgb_5x3.hdr", out);
    out.clear();
    stbi_write_jpg_to_func(WriteToVector, &out, w, h, 3, rgb.data(), 90);
    Save("decode_image", "rgb_5x3.jpg", out);
    // The PPM and PGM headers are written by hand; their "5 3" has to match w and h.
    Save("decode_image", "rgb_5x3.ppm", Concat(Text("P6\n5 3\n255\n"), rgb));
    Save("decode_image", "grey_5x3.pgm", Concat(Text("P5\n5 3\n255\n"), grey));
}

Bytes Container(bool zstd, int32_t level, const Bytes& content, uint32_t pageSize, uint32_t flags)
{
    RefPtr<VEK::CPageCompressBlock> block;
    if (zstd) {
        auto* codec = new VEK::ZstdBlock;
        codec->SetLevel(level);
        block = codec;
    } else {
        auto* codec = new VEK::LZ4Block;
        codec->SetLevel(level);
        block = codec;
    }
    RefPtr<VEK::CMemoryBlock> file(new VEK::CMemoryBlock);
    // Each call returns nonzero on failure, and any failure ends the program. Write is skipped for
    // empty content, so lz4_empty holds a size of zero and no pages.
    if (block->Create(file, pageSize, flags) || block->SetSize(content.size()) ||
        (!content.empty() && block->Write(0, content.data(), content.size())) || block->Flush(false)) {
        std::fprintf(stderr, "make_corpus: cannot write a container\n");
        std::exit(1);
    }
    // The codec's reference is dropped before the memory block's bytes are copied out.
    block.Reset();
    return Bytes(file->Data(), file->Data() + file->GetSize());
}

void ContainerSeeds(const Bytes& dds)
{
    Bytes text = Text("texmill page-compressed container seed. ");
    // Five doublings give 32 copies of the 40-byte sentence, 1280 bytes, which is five pages at
    // 256.
    for (int32_t i = 0; i < 5; ++i)
        text = Concat(text, text);
    Bytes noise(700);
    uint32_t state = 12345;
    for (uint8_t& b : noise) {
        // A linear congruential step from a fixed state keeps the noise the same on every run.
        // Only the top byte is used; the text before and after it gives the codecs data they
        // compress poorly next to data they compress well.
        state = state * 1103515245u + 12345u;
        b = uint8_t(state >> 24);
    }
    Save("container", "lz4_fast_pages256.lz4", Container(false, -1, text, 256, 0));
    Save("container", "lz4_hc_one_page.lz4", Container(false, 0, text, 0x10000, 0));
    Save("container", "lz4_table_at_end.lz4", Container(false, -1, Concat(text, noise), 512, 1));
    Save("container", "lz4_empty.lz4", Container(false, -1, Bytes(), 256, 0));
    Save("container", "zstd_pages256.zst", Container(true, 1, Concat(noise, text), 256, 0));
    Save("container", "zstd_table_at_end.zst", Container(true, 3, text, 768, 1));
    Save("container", "zstd_dds.zst", Container(true, 1, dds, 256, 0));
    Save("container", "plain_bytes.bin", Text("not a container, read as it is"));
}

// Serializes the record with the project's JSON writer, so the seed matches what the writer
// produces.
std::string NodeText(NodeRecord record)
{
    VEK::KVPersist_JSONWriter writer;
    PersistNodeRecord(record, writer);
    return writer.GetText();
}

void JsonSeeds()
{
    NodeRecord node;
    node.type = "texmill";
    node.dbg_comment = "out.dds --compression BC7 --profile fast";
    node.dbg_version = 3;
    node.destination_hash = HexToHash("00112233445566778899AABBCCDDEEFF");
    node.hash_list.push_back({"out.dds", HexToHash("0123456789abcdef0123456789ABCDEF")});
    // The quote, backslash and tab make the writer emit escapes. The hex digits in the seeds are
    // mixed in case.
    node.hash_list.push_back({"dir/\"quoted\"\\name\t.png", HexToHash("FFEEDDCCBBAA99887766554433221100")});
    Save("json_records", "node_two_outputs.json", Text(NodeText(node)));
    NodeRecord empty;
    Save("json_records", "node_empty.json", Text(NodeText(empty)));
    // Written by hand, since no record type is built for it here.
    Save("json_records", "file_hash.json", Text("{\n    \"time\": 1700000000,\n    \"hash\": \"0123456789ABCDEF0123456789ABCDEF\"\n}"));
    // Members of the wrong type, an integer below any 32-bit value, null and array entries in
    // hash_list, a surrogate-pair escape, a float time, and a hash two digits longer than the
    // others.
    Save("json_records", "odd_members.json",
         Text("{\"type\": 7, \"dbg_version\": -4294967297, \"hash_list\": [null, {\"hash\": \"xyz\"}, [], {\"dbg_file_name\": "
              "\"\\u00e9\\ud83d\\ude00\"}], \"time\": 1.5, \"destination_hash\": \"0123456789ABCDEF0123456789ABCDEF00\"}"));
}

void BlockDecodeSeeds()
{
    // Byte 0 the format code, 1 and 2 width - 1 and height - 1, 3 the row padding in fours.
    auto seed = [](uint8_t format, uint8_t w, uint8_t h, uint8_t pad, const Bytes& blocks) {
        return Concat(Bytes{format, uint8_t(w - 1), uint8_t(h - 1), pad}, blocks);
    };
    Save("block_decode", "bc1_8x8.bin", seed(65, 8, 8, 0, EncodeLevel(Bc::Bc1, 8, 8, 0)));
    // Encodes an 8 x 8 surface for a 5 x 7 image: both round up to 2 x 2 blocks. The header also
    // asks for 2 in the padding byte.
    Save("block_decode", "bc3_5x7_padded.bin", seed(67, 5, 7, 2, EncodeLevel(Bc::Bc3, 8, 8, 1)));
    Save("block_decode", "bc2_4x4.bin", seed(66, 4, 4, 0, EncodeLevel(Bc::Bc3, 4, 4, 2)));
    Save("block_decode", "bc7_12x8.bin", seed(70, 12, 8, 0, EncodeLevel(Bc::Bc7, 12, 8, 0)));
    // 3 x 2 pads to a single 4 x 4 block.
    Save("block_decode", "bc7_3x2.bin", seed(70, 3, 2, 1, EncodeLevel(Bc::Bc7, 3, 2, 3)));
}

void MapSeeds()
{
    // Two publics share 0001:00001300, so the parser has to order equal addresses by name. A
    // static symbol also comes after the entry point line.
    const char* lines[] = {
        " texmill",
        "",
        " Preferred load address is 0000000140000000",
        "",
        "  Address         Publics by Value              Rva+Base               Lib:Object",
        "",
        " 0000:00000000       __ImageBase                0000000140000000     <linker-defined>",
        " 0001:00001000       main                       0000000140002000 f   main.obj",
        " 0001:00001234       ?Run@Task@@QEAAXXZ         0000000140002234 f   task.obj",
        " 0001:00001300       ?f@@YAXXZ                  0000000140002300 f   util.obj",
        " 0001:00001300       ?a_same@@YAXXZ             0000000140002300 f   util.obj",
        " 0002:00000010       ?g_data@@3HA               0000000140005010     data.obj",
        "",
        " entry point at        0001:00001000",
        "",
        " Static symbols",
        "",
        " 0001:00001400       ?helper@@YAXXZ             0000000140002400 f   static.obj",
    };
    std::string crlf;
    std::string lf;
    for (const char* line : lines) {
        // The same lines are written with CRLF and with LF endings, giving the parser both forms.
        crlf += std::string(line) + "\r\n";
        lf += std::string(line) + "\n";
    }
    Save("map_file", "sample_crlf.map", Text(crlf));
    Save("map_file", "sample_lf.map", Text(lf));
}

void CommandLineSeeds()
{
    // Joins the arguments with one zero byte between each, with none after the last.
    auto line = [](std::initializer_list<const char*> entries) {
        Bytes bytes;
        for (const char* entry : entries) {
            if (!bytes.empty())
                bytes.push_back(0);
            bytes = Concat(bytes, Text(entry));
        }
        return bytes;
    };
    Save("command_line", "convert_bc7.args",
         line({"texmill", "in.png", "out.dds", "--compression", "BC7", "--profile", "fast", "--mips", "-3", "--alpha", "noexpand"}));
    Save("command_line", "raw_resize.args",
         line({"texmill", "in.raw", "out.PNG", "--out_width", " +12", "--out_height", "-9999999999", "--force"}));
    Save("command_line", "truncate.args", line({"texmill", "a.dds", "b.dds", "--profile", "SLOW", "--truncate", "256"}));
    Save("command_line", "caches.args",
         line({"texmill", "in.tga", "out.hdr", "--remote_cache", "http://127.0.0.1:1/", "--local_cache", "--alpha", "x"}));
    Save("command_line", "no_source_extension.args", line({"texmill", "in", "out.xyz", "-pal=1", "--mips"}));
}

} // namespace

int main(int argc, char** argv)
{
    // The corpus folder is the only argument.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_corpus <corpus folder>\n");
        return 1;
    }
    g_root = argv[1];
    mkdir(g_root.c_str(), 0755);

    // Each DDS seed goes to both the DDS reader and the general image decoder.
    const std::vector<DdsSeed> dds = DdsSeeds();
    for (const DdsSeed& seed : dds) {
        Save("dds_reader", seed.name, seed.bytes);
        Save("decode_image", seed.name, seed.bytes);
    }
    ImageSeeds();

    // Truncation: byte 0 shifts the width right by that many bits to give the size.
    Save("truncate_dds", "bc1_drop1.bin", Concat(Bytes{1}, dds[0].bytes));
    Save("truncate_dds", "bc3_drop2.bin", Concat(Bytes{2}, dds[1].bytes));
    Save("truncate_dds", "bc7_dx10_drop1.bin", Concat(Bytes{1}, dds[2].bytes));
    Save("truncate_dds", "rgba8_drop1.bin", Concat(Bytes{1}, dds[3].bytes));
    Save("truncate_dds", "bc1_copy.bin", Concat(Bytes{0}, dds[0].bytes));
    Save("truncate_dds", "bc1_drop3.bin", Concat(Bytes{3}, dds[0].bytes));
    Save("truncate_dds", "bc1_size_minus1.bin", Concat(Bytes{0xFF}, dds[0].bytes));

    // The BC1 DDS seed is also wrapped in a Zstd container.
    ContainerSeeds(dds[0].bytes);
    JsonSeeds();
    BlockDecodeSeeds();
    MapSeeds();
    CommandLineSeeds();

    Bytes ramp;
    // Sixteen little-endian 16-bit samples make a 4 x 4 map. The largest, 15 * 4099 = 61485, still
    // fits in uint16_t.
    for (uint16_t v = 0; v < 16; ++v) {
        const uint16_t sample = uint16_t(v * 4099);
        ramp.push_back(uint8_t(sample));
        ramp.push_back(uint8_t(sample >> 8));
    }
    Save("raw_heightmap", "ramp_4x4.raw", ramp);
    // Four samples, 0, 100, 200 and 300, with 0x2C, 1 being 300 low byte first.
    Save("raw_heightmap", "four_2x2.raw", Bytes{0, 0, 100, 0, 200, 0, 0x2C, 1});
    // Nine samples, 3 x 3, from 0 to 7, with 7 appearing twice.
    Save("raw_heightmap", "span7_3x3.raw", Bytes{0, 0, 7, 0, 3, 0, 1, 0, 2, 0, 4, 0, 5, 0, 6, 0, 7, 0});
    Save("raw_heightmap", "flat_1x1.raw", Bytes{0x34, 0x12});
    // Six bytes are three samples, which make no whole square, so the reader is expected to give
    // no pixels.
    Save("raw_heightmap", "not_square.raw", Bytes{1, 2, 3, 4, 5, 6});
    return 0;
}
