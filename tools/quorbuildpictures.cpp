// quorbuildpictures LIST OUTDIR: draws the demo's pictures, so that no picture file needs to live
// in the repository. Each line of LIST (UTF-8; blank lines and lines starting with "#" ignored):
//
//   NAME | WIDTHxHEIGHT SCENE COLOUR COLOUR | CAPTION
//
// NAME is the path below OUTDIR, its extension the format (.jpg, .png, .gif, or .ico: a PNG in an
// icon file); SCENE one of himmel, haus, bruecke, obst, muster, leer, brief, symbol; the colours
// #rrggbb (top and bottom of the background, or the two colours of the scene); CAPTION the rest of
// the line after the second "|" (may be empty), written into the picture.

#include <vips/vips8>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using vips::VImage;

#if defined(__SANITIZE_ADDRESS__)
// Captions are drawn through fontconfig, whose font cache lives as long as the process and links
// its patterns through offsets that LeakSanitizer cannot follow (as for the captcha pictures).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace {

using TInk = std::vector<double>;

bool ParseColour(const std::string& s, TInk& Ink) {
  unsigned r = 0, g = 0, b = 0;
  if (s.size() != 7 || s[0] != '#' || std::sscanf(s.c_str() + 1, "%2x%2x%2x", &r, &g, &b) != 3)
    return false;
  Ink = {static_cast<double>(r), static_cast<double>(g), static_cast<double>(b)};
  return true;
}

TInk Mix(const TInk& a, const TInk& b, double t) {
  return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

// A vertical gradient from Top to Bottom, three bands of bytes, in memory for drawing.
VImage Gradient(int W, int H, const TInk& Top, const TInk& Bottom) {
  const VImage y = VImage::xyz(W, H)[1] / std::max(1, H - 1);
  std::vector<VImage> Bands;
  for (int c = 0; c < 3; ++c) Bands.push_back(y * (Bottom[c] - Top[c]) + Top[c]);
  return VImage::bandjoin(Bands).cast(VIPS_FORMAT_UCHAR).copy_memory();
}

vips::VOption* Filled() { return VImage::option()->set("fill", true); }

void Triangle(VImage& Img, const TInk& Ink, int Left, int Right, int Base, int Top) {
  const int Mid = (Left + Right) / 2;
  for (int y = Top; y <= Base; ++y) {
    const double t = Base == Top ? 1 : static_cast<double>(y - Top) / (Base - Top);
    const int Half = static_cast<int>((Mid - Left) * t);
    Img.draw_line(Ink, Mid - Half, y, Mid + Half, y);
  }
}

VImage Scene(const std::string& Kind, int W, int H, const TInk& A, const TInk& B) {
  const TInk White = {255, 255, 255};
  const TInk Dark = {60, 50, 45};
  const int Ground = H * 7 / 10;
  if (Kind == "leer") {
    VImage Img = Gradient(W, H, A, A);
    Img.draw_rect(B, 0, 0, W, H);
    Img.draw_rect(B, 1, 1, W - 2, H - 2);
    return Img;
  }
  if (Kind == "brief") {  // an envelope
    VImage Img = Gradient(W, H, A, A);
    Img.draw_rect(B, 0, 0, W, H);
    Img.draw_line(B, 0, 0, W / 2, H * 3 / 5);
    Img.draw_line(B, W - 1, 0, W / 2, H * 3 / 5);
    return Img;
  }
  if (Kind == "symbol") {
    VImage Img = Gradient(W, H, White, White);
    Img.draw_circle(A, W / 2, H / 2, std::min(W, H) / 2 - 1, Filled());
    Img.draw_circle(B, W / 2, H / 2, std::min(W, H) / 4, Filled());
    Img.draw_circle(A, W / 2, H / 2, std::min(W, H) / 7, Filled());
    Img.draw_rect(B, W / 2, H / 2, W / 4, std::max(2, H / 10), Filled());
    return Img;
  }
  if (Kind == "muster") {
    VImage Img = Gradient(W, H, A, A);
    for (int x = -H; x < W; x += std::max(8, W / 12))
      for (int k = 0; k < std::max(2, W / 40); ++k) Img.draw_line(B, x + k, H, x + k + H, 0);
    return Img;
  }
  if (Kind == "obst") {
    VImage Img = Gradient(W, H, Mix(A, White, 0.6), A);
    const int R = std::max(4, std::min(W, H) / 7);
    for (int i = 0; i < 7; ++i) {
      const int cx = R + (i * 37 % 97) * (W - 2 * R) / 97;
      const int cy = H / 3 + (i * 53 % 89) * (H * 2 / 3 - R) / 89;
      Img.draw_circle(Mix(B, Dark, (i % 3) * 0.2), cx, cy, R, Filled());
      Img.draw_circle(Mix(B, White, 0.5), cx - R / 3, cy - R / 3, std::max(1, R / 4), Filled());
      Img.draw_line(Dark, cx, cy - R, cx + R / 3, cy - R - R / 2);
    }
    return Img;
  }
  // Landscapes: sky from A, ground from B, a sun.
  VImage Img = Gradient(W, H, A, Mix(A, White, 0.7));
  Img.draw_circle({255, 214, 90}, W * 4 / 5, H / 5, std::max(3, H / 9), Filled());
  Img.draw_rect(B, 0, Ground, W, H - Ground, Filled());
  Img.draw_circle(Mix(B, White, 0.2), W / 4, Ground + H / 3, W / 3, Filled());
  Img.draw_rect(B, 0, Ground + H / 8, W, H, Filled());
  if (Kind == "haus") {
    const int Left = W / 3, Right = W * 2 / 3, Top = H * 2 / 5;
    Img.draw_rect({235, 225, 205}, Left, Top, Right - Left, Ground - Top + H / 10, Filled());
    Triangle(Img, {170, 60, 45}, Left - W / 20, Right + W / 20, Top, H / 6);
    for (int i = 0; i < 3; ++i)
      Img.draw_rect({90, 120, 160}, Left + (Right - Left) * (1 + 3 * i) / 10, Top + H / 14,
                    (Right - Left) / 7, H / 10, Filled());
    Img.draw_rect(Dark, (Left + Right) / 2 - W / 30, Ground - H / 12, W / 15, H / 12 + H / 10,
                  Filled());
  } else if (Kind == "bruecke") {
    const TInk Water = {70, 120, 170};
    Img.draw_rect(Water, 0, Ground, W, H - Ground, Filled());
    const TInk Stone = {165, 150, 130};
    Img.draw_rect(Stone, 0, Ground - H / 7, W, H / 5 + H / 10, Filled());
    for (int i = 0; i < 3; ++i)
      Img.draw_circle(Water, W * (1 + 2 * i) / 6, Ground + H / 7, W / 9, Filled());
    Img.draw_rect(Water, 0, Ground + H / 7, W, H, Filled());
  }
  return Img;
}

// Caption in white on a dark band at the bottom.
VImage Caption(VImage Img, const std::string& Text) {
  if (Text.empty()) return Img;
  const int Size = std::max(8, Img.height() / 14);
  const VImage Mask = VImage::text(
      Text.c_str(), VImage::option()
                        ->set("font", ("DejaVu Sans Bold " + std::to_string(Size)).c_str())
                        ->set("width", Img.width() - 16)
                        ->set("dpi", 72));
  const int Band = Mask.height() + 10;
  if (Band >= Img.height()) return Img;
  Img.draw_rect({35, 45, 60}, 0, Img.height() - Band, Img.width(), Band, Filled());
  const VImage Placed = Mask.embed(8, Img.height() - Band + 5, Img.width(), Img.height());
  return Placed.ifthenelse(std::vector<double>{255, 255, 255}, Img,
                           VImage::option()->set("blend", true));
}

// A PNG wrapped in an icon file: header, one directory entry, the PNG.
std::string IconOf(const VImage& Img) {
  void* Buffer = nullptr;
  size_t Length = 0;
  Img.write_to_buffer(".png", &Buffer, &Length);
  std::string Png(static_cast<const char*>(Buffer), Length);
  g_free(Buffer);
  std::string Ico("\0\0\1\0\1\0", 6);
  const auto Le = [&](std::uint32_t v, int Bytes) {
    for (int i = 0; i < Bytes; ++i) Ico += static_cast<char>(v >> (8 * i) & 0xFF);
  };
  Ico += static_cast<char>(Img.width() >= 256 ? 0 : Img.width());
  Ico += static_cast<char>(Img.height() >= 256 ? 0 : Img.height());
  Le(0, 2);   // colours, reserved
  Le(1, 2);   // planes
  Le(32, 2);  // bits per pixel
  Le(static_cast<std::uint32_t>(Png.size()), 4);
  Le(22, 4);  // offset of the picture
  return Ico + Png;
}

std::string Trimmed(const std::string& s) {
  const std::size_t First = s.find_first_not_of(' ');
  if (First == std::string::npos) return {};
  return s.substr(First, s.find_last_not_of(' ') - First + 1);
}

bool Draw(const std::string& Line, const fs::path& OutDir, std::string& Error) {
  const std::size_t Bar1 = Line.find('|');
  const std::size_t Bar2 = Bar1 == std::string::npos ? Bar1 : Line.find('|', Bar1 + 1);
  const std::string Name = Trimmed(Line.substr(0, Bar1));
  std::istringstream In(Bar1 == std::string::npos ? std::string()
                                                  : Line.substr(Bar1 + 1, Bar2 - Bar1 - 1));
  std::string Size, Kind, ColourA, ColourB;
  In >> Size >> Kind >> ColourA >> ColourB;
  const std::string Text =
      Bar2 == std::string::npos ? std::string() : Trimmed(Line.substr(Bar2 + 1));
  int W = 0, H = 0;
  TInk A, B;
  if (std::sscanf(Size.c_str(), "%dx%d", &W, &H) != 2 || W < 8 || H < 8 || W > 4000 || H > 4000 ||
      !ParseColour(ColourA, A) || !ParseColour(ColourB, B) || Name.empty() ||
      Name.find("..") != std::string::npos || Name.front() == '/') {
    Error = "expected \"NAME | WIDTHxHEIGHT SCENE #rrggbb #rrggbb | CAPTION\"";
    return false;
  }
  const fs::path Path = OutDir / Name;
  fs::create_directories(Path.parent_path());
  const VImage Img = Caption(Scene(Kind, W, H, A, B), Text);
  if (Path.extension() == ".ico") {
    std::ofstream(Path, std::ios::binary) << IconOf(Img);
  } else {
    Img.write_to_file(Path.c_str(), Path.extension() == ".jpg"
                                        ? VImage::option()->set("Q", 85)->set("strip", true)
                                        : VImage::option()->set("strip", true));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0]) != 0) return 1;
  if (argc != 3) {
    std::cerr << "usage: quorbuildpictures LIST OUTDIR\n";
    return 1;
  }
  std::ifstream List(argv[1]);
  if (!List) {
    std::cerr << "quorbuildpictures: cannot read " << argv[1] << "\n";
    return 1;
  }
  int LineNo = 0, Count = 0;
  std::string Line;
  while (std::getline(List, Line)) {
    ++LineNo;
    if (Line.empty() || Line.front() == '#') continue;
    std::string Error;
    try {
      if (!Draw(Line, argv[2], Error)) {
        std::cerr << "quorbuildpictures: " << argv[1] << ":" << LineNo << ": " << Error << "\n";
        return 1;
      }
    } catch (const vips::VError& e) {
      std::cerr << "quorbuildpictures: " << argv[1] << ":" << LineNo << ": " << e.what() << "\n";
      return 1;
    }
    ++Count;
  }
  std::cout << "quorbuildpictures: " << Count << " pictures drawn in " << argv[2] << "\n";
  vips_shutdown();
  return 0;
}
