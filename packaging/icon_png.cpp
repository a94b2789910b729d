// icon_png: renders one of the program's XPM icons as a PNG for the desktop's
// icon theme, enlarged by a whole factor with nearest-neighbour scaling so the
// 16-colour pixel art stays crisp instead of being smoothed.
//
//     icon_png SOURCE.xpm SIZE OUTPUT.png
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
    if (argc != 4) return Fail("usage: icon_png SOURCE.xpm SIZE OUTPUT.png");
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[3]);
    bool isNumber = false;
    const int size = QString::fromLatin1(argv[2]).toInt(&isNumber);

    const QImage image(source, "XPM");
    if (image.isNull()) return Fail("cannot read " + std::string(argv[1]));
    if (!isNumber || size < image.width() || size % image.width() != 0 ||
        image.width() != image.height()) {
        return Fail("size " + std::string(argv[2]) + " is not a whole multiple of the square " +
                    std::to_string(image.width()) + "-pixel source");
    }
    const QImage scaled = image.convertToFormat(QImage::Format_ARGB32)
                              .scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (!scaled.save(output, "PNG")) return Fail("cannot write " + std::string(argv[3]));
    return 0;
}
