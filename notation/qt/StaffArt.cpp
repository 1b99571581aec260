#include "StaffArt.h"

#include <QString>
#include <array>
#include <stdexcept>
#include <utility>

#include "QImageCanvas.h"

namespace notation {

namespace {

QImage LoadPicture(const char* name) {
    const QString path =
        QStringLiteral(":/notation/") + QLatin1String(name) + QStringLiteral(".png");
    QImage image(path);
    if (image.isNull()) throw std::runtime_error(std::string("cannot load picture ") + name);
    return image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

QImage BassStaffPicture() {
    return LoadPicture("bass");
}

QImage TrebleStaffPicture() {
    return LoadPicture("treble");
}

struct SpriteSet::Sprite {
    explicit Sprite(QImage picture) : image(std::move(picture)), canvas(image) {}
    QImage image;
    QImageCanvas canvas;
};

namespace {
// In the order of the SpriteStore members.
constexpr std::array<const char*, 7> SpriteNames = {"Image1", "Image3", "Sharp", "Flat",
                                                    "dSharp", "dFlat",  "BCar"};
}  // namespace

SpriteSet::SpriteSet() {
    for (const char* name : SpriteNames)
        sprites_.push_back(std::make_unique<Sprite>(LoadPicture(name)));
    withGiven_ = SpriteStore{&sprites_[0]->canvas, &sprites_[1]->canvas, &sprites_[2]->canvas,
                             &sprites_[3]->canvas, &sprites_[4]->canvas, &sprites_[5]->canvas,
                             &sprites_[6]->canvas};
    withoutGiven_ = withGiven_;
    withoutGiven_.Image1 = nullptr;
}

SpriteSet::~SpriteSet() = default;

}  // namespace notation
