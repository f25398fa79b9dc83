// Texts and bytes as a user reads them: console texts in UTF-8 with LF line ends (tests convert
// them with test::sjis), and the container header.
#pragma once

#include <string>

namespace planox::test {

inline const std::string kBanner = "PLANOX 1.0  MAG images to ZR7 containers, 640x400 16 colours\n";

inline const std::string kUsage =
    "\n"
    "Usage:\n"
    "1: PLANOX -R file1[.zr7] file2[.mag]\n"
    "        file1に、file2のパレット情報を追加する。\n"
    "\n"
    "2: PLANOX [-H] [-Sx1,y1,x2,y2] [-Fdx1,dy1[,dx2,dy2],n] file1[.zr7] file2[.mag]\n"
    "        file1に、file2を追加する。\n"
    "\n"
    "3: PLANOX [-H] [-S…] [-F…] file1[.zr7] file2[.mag] file3[.mag] ...\n"
    "        file1に、file3[またはfile4…]からfile2にする差分を追加する。\n"
    "\n"
    "4: PLANOX file1[.zr7] @file2\n"
    "        レスポンスファイルfile2を使用して、file1にデータを追加する。\n"
    "\n"
    " 　-H   : 展開スピード優先でセーブ。\n"
    " 　-S… : (x1*8,y1)-(x2*8+7,y2) の範囲をセーブ。省略時は、-S0,0,79,399。\n"
    " 　-F… : セーブ範囲の左上を(dx1*8,dy1)ずつ、右下を(dx2*8,dy2)ずつずらして\n"
    "          それまでの画像との差分を取りながら n回実行。\n"
    "             dx2,dy2省略時は、dx2=dx1, dy2=dy1 となる。\n";

inline const std::string kBannerAndUsage = kBanner + kUsage;

// The 40-byte header of a container: "ZR7", five reserved bytes, the author zero-padded.
inline std::string zr7_header(const std::string& author = "", const std::string& reserved = std::string(5, '\0')) {
    std::string header = "ZR7" + reserved + author;
    header.resize(40, '\0');
    return header;
}

inline std::string syntax_error_in(int line) { return "● 文法エラー in " + std::to_string(line) + " ●\n"; }

inline std::string cannot_open_source(const std::string& name) { return "● \"" + name + "\" がオープン出来ません ●\n"; }

}  // namespace planox::test
