"""Decodes an animated GIF, PNG or WebP with Pillow for the animation tests.

usage: decode_animation.py FILE DIR
Writes DIR/frameNNNN.rgb (the composed frame as red, green, blue bytes) for every frame and
prints "FORMAT WIDTH HEIGHT LOOP" and then one line per frame with its duration in ms.
"""
import os
import sys

from PIL import Image


def main(path, out_dir):
    image = Image.open(path)
    lines = []
    for index in range(getattr(image, "n_frames", 1)):
        image.seek(index)
        image.load()  # WebP frames give their duration only once loaded
        frame = image.convert("RGB")
        with open(os.path.join(out_dir, "frame%04d.rgb" % index), "wb") as out:
            out.write(frame.tobytes())
        lines.append("%d" % round(image.info.get("duration", 0)))
    print(image.format, image.size[0], image.size[1], image.info.get("loop", "none"))
    print("\n".join(lines))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
