// SPDX-License-Identifier: GPL-3.0-or-later
#include "StaffArt.h"

#include <QHash>
#include <QString>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "QImageCanvas.h"

namespace notation {

namespace {

// A picture's resource name at a ratio: bass.png at 1x, bass@1.5x.png at 1.5.
QString PicturePath(const char* name, qreal ratio) {
    QString path = QStringLiteral(":/notation/") + QLatin1String(name);
    if (ratio != 1) path += QLatin1Char('@') + QString::number(ratio) + QLatin1Char('x');
    return path + QStringLiteral(".png");
}

QImage LoadPicture(const char* name, qreal ratio) {
    // Decoded once: a trainer swaps its clean pictures on every pointer move after a screen
    // change, and a QImage copy is shared until drawn on.
    static QHash<QString, QImage> loaded;
    const QString path = PicturePath(name, ratio);
    auto found = loaded.constFind(path);
    if (found != loaded.constEnd()) return *found;
    QImage image(path);
    // A failed load throws before anything is stored, so the table holds only usable pictures.
    if (image.isNull())
        throw std::runtime_error("cannot load picture " + path.toStdString());
    image = image.convertToFormat(QImage::Format_RGB32);
    // Drawing and sizing read the ratio from the image itself; without it a picture painted for 2x
    // would count as twice its logical size.
    image.setDevicePixelRatio(ratio);
    loaded.insert(path, image);
    return image;
}

}  // namespace

qreal PictureRatioFor(qreal devicePixelRatio) {
    for (const qreal ratio : PictureRatios)
        if (ratio >= devicePixelRatio - 0.01) return ratio;
    return PictureRatios.back();
}

QImage BassStaffPicture(qreal ratio) {
    return LoadPicture("bass", PictureRatioFor(ratio));
}

QImage TrebleStaffPicture(qreal ratio) {
    return LoadPicture("treble", PictureRatioFor(ratio));
}

QImage StaffPictureAt(const QImage& picture, qreal ratio) {
    const qreal own = picture.devicePixelRatio();
    // Ratios outside the painted set stop here, because LoadPicture would throw for a resource
    // that does not exist.
    if (PictureRatioFor(own) != own) return {};
    // Pictures are recognised by their pixels, so a single drawn note makes both comparisons fail.
    for (const char* name : {"bass", "treble"})
        if (picture == LoadPicture(name, own)) return LoadPicture(name, PictureRatioFor(ratio));
    return {};
}

// The canvas refers to image and holds the addresses of the elements of larger, so image must be
// declared before it and a Sprite must stay where it was built. SpriteSet therefore keeps each one
// behind a unique_ptr, which lets the vector grow without moving them.
struct SpriteSet::Sprite {
    explicit Sprite(const char* name) : image(LoadPicture(name, 1)), canvas(image) {
        // Starts at 1 because ratio 1 is already in image; ratio 1.25 goes to larger[0].
        for (std::size_t i = 1; i < PictureRatios.size(); ++i)
            larger[i - 1] = LoadPicture(name, PictureRatios[i]);
        for (const QImage& picture : larger) canvas.AddRatio(picture);
    }
    QImage image;
    std::array<QImage, PictureRatios.size() - 1> larger;
    QImageCanvas canvas;
};

namespace {
// In the order of the SpriteStore members.
constexpr std::array<const char*, 7> SpriteNames = {"Image1", "Image3", "Sharp", "Flat",
                                                    "dSharp", "dFlat",  "BCar"};
}  // namespace

SpriteSet::SpriteSet() {
    for (const char* name : SpriteNames) sprites_.push_back(std::make_unique<Sprite>(name));
    // The indexes follow SpriteNames, so the two lists must change together.
    withGiven_ = SpriteStore{&sprites_[0]->canvas, &sprites_[1]->canvas, &sprites_[2]->canvas,
                             &sprites_[3]->canvas, &sprites_[4]->canvas, &sprites_[5]->canvas,
                             &sprites_[6]->canvas};
    withoutGiven_ = withGiven_;
    withoutGiven_.Image1 = nullptr;
}

// Defined here, where Sprite is complete, as destroying the unique_ptrs requires.
SpriteSet::~SpriteSet() = default;

}  // namespace notation
