# SPDX-License-Identifier: GPL-3.0-or-later
"""Screenshots of the real-window scenarios, read with PIL: masks of a colour, their pixel
counts and bounding boxes, and what changed between two screenshots."""

from PIL import Image, ImageChops


def _band(lo, hi):
    return lambda v: 255 if lo <= v <= hi else 0


# Colours by channel ranges (inclusive): (red, green, blue).
DARK = ((0, 89), (0, 89), (0, 89))
RED = ((191, 255), (0, 69), (0, 69))
GREEN = ((0, 59), (91, 169), (0, 59))


class Mask:
    """The pixels of one colour in a rectangle of a screenshot, in screen coordinates."""

    def __init__(self, image, origin):
        self.image, self.origin = image, origin  # an "L" image: 255 where the colour is

    def count(self, rect=None):
        image = self.image if rect is None else self.image.crop(self._local(rect))
        return image.histogram()[255]

    def bbox(self):
        """(left, top, right, bottom), right and bottom excluded; None when empty."""
        box = self.image.getbbox()
        if box is None:
            return None
        x, y = self.origin
        return box[0] + x, box[1] + y, box[2] + x, box[3] + y

    def __sub__(self, other):
        """The pixels of this mask that the other, over the same rectangle, lacks."""
        return Mask(ImageChops.subtract(self.image, other.image), self.origin)

    def _local(self, rect):
        x, y = self.origin
        w, h = self.image.size
        x0, y0, x1, y1 = rect
        return (min(max(x0 - x, 0), w), min(max(y0 - y, 0), h),
                min(max(x1 - x, 0), w), min(max(y1 - y, 0), h))


class Shot:
    """An RGB screenshot."""

    def __init__(self, path):
        self.path = path
        with Image.open(path) as image:
            self.image = image.convert("RGB")
        self.w, self.h = self.image.size

    def _clip(self, rect):
        x0, y0, x1, y1 = rect  # right and bottom edges excluded
        return max(x0, 0), max(y0, 0), max(min(x1, self.w), 0), max(min(y1, self.h), 0)

    def mask(self, rect, colour):
        box = self._clip(rect)
        bands = [band.point(_band(lo, hi)) for band, (lo, hi)
                 in zip(self.image.crop(box).split(), colour)]
        return Mask(ImageChops.darker(ImageChops.darker(bands[0], bands[1]), bands[2]), box[:2])

    def region(self, rect):
        return self.image.crop(self._clip(rect)).tobytes()


def changed(before, after, rect, colour):
    """The pixels in rect of the colour in `after` but not in `before`."""
    return after.mask(rect, colour) - before.mask(rect, colour)
