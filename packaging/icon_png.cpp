// icon_png: one of the program's XPM icons as a PNG of the same size for the
// desktop's icon theme, its transparent background kept.
//
//     icon_png SOURCE.xpm OUTPUT.png
//
// It does not draw anything itself: res/make_icon.py does the artwork.

#include <QImage>
#include <QString>
#include <cstdio>
#include <string>

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "icon_png: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return Fail("usage: icon_png SOURCE.xpm OUTPUT.png");
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);

    const QImage image(source, "XPM");
    if (image.isNull()) return Fail("cannot read " + std::string(argv[1]));
    if (!image.convertToFormat(QImage::Format_ARGB32).save(output, "PNG"))
        return Fail("cannot write " + std::string(argv[2]));
    return 0;
}
