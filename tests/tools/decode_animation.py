"""Decodes an animated GIF, PNG or WebP for the animation tests.

usage: decode_animation.py FILE DIR
Writes DIR/frameNNNN.rgb (the composed frame as red, green, blue bytes) for every frame and
prints "FORMAT WIDTH HEIGHT LOOP" and then one line per frame with its duration in ms.

GIF and WebP frames are composed by Pillow. APNG frames are composed here: Pillow 9.4 draws a
frame blended over the one before as if its transparent palette entry were opaque. Each frame's
rectangle is cut out into a PNG of its own, which Pillow decodes.
"""
import io
import os
import struct
import sys
import zlib

from PIL import Image

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
DISPOSE_BACKGROUND, DISPOSE_PREVIOUS = 1, 2
BLEND_OVER = 1


def chunks(data):
    at = len(PNG_SIGNATURE)
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if crc != zlib.crc32(kind + body):
            sys.exit("%s chunk at %d: wrong CRC" % (kind.decode(), at))
        yield kind, body
        at += 12 + length


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def apng_frames(path):
    data = open(path, "rb").read()
    header, shared, frames, plays, expected_sequence = None, [], [], "none", 0
    for kind, body in chunks(data):
        if kind == b"IHDR":
            header = body
        elif kind in (b"PLTE", b"tRNS"):
            shared.append(chunk(kind, body))
        elif kind == b"acTL":
            plays = struct.unpack(">II", body)[1]
        elif kind == b"fcTL":
            frames.append({"control": struct.unpack(">IIIIIHHBB", body), "data": b""})
        elif kind == b"IDAT" and frames:
            frames[-1]["data"] += body
        elif kind == b"fdAT":
            frames[-1]["data"] += body[4:]
        if kind in (b"fcTL", b"fdAT"):
            sequence = struct.unpack(">I", body[:4])[0]
            if sequence != expected_sequence:
                sys.exit("%s: sequence number %d, expected %d" % (kind.decode(), sequence, expected_sequence))
            expected_sequence += 1
    width, height = struct.unpack(">II", header[:8])
    canvas = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    for frame in frames:
        _, w, h, x, y, num, den, dispose, blend = frame["control"]
        still = PNG_SIGNATURE + chunk(b"IHDR", struct.pack(">II", w, h) + header[8:]) + b"".join(shared)
        still += chunk(b"IDAT", frame["data"]) + chunk(b"IEND", b"")
        part = Image.open(io.BytesIO(still)).convert("RGBA")
        before = canvas.copy()
        if blend == BLEND_OVER:
            canvas.alpha_composite(part, (x, y))
        else:
            canvas.paste(part, (x, y))
        yield canvas.convert("RGB"), 1000.0 * num / (den or 100), width, height, plays
        if dispose == DISPOSE_BACKGROUND:
            canvas.paste((0, 0, 0, 0), (x, y, x + w, y + h))
        elif dispose == DISPOSE_PREVIOUS:
            canvas = before


def pillow_frames(path):
    image = Image.open(path)
    for index in range(getattr(image, "n_frames", 1)):
        image.seek(index)
        image.load()  # WebP frames give their duration only once loaded
        yield image.convert("RGB"), image.info.get("duration", 0), image.size[0], image.size[1], \
            image.info.get("loop", "none")


def main(path, out_dir):
    is_png = open(path, "rb").read(len(PNG_SIGNATURE)) == PNG_SIGNATURE
    lines, head = [], None
    for index, (frame, duration, width, height, loop) in enumerate(
            (apng_frames if is_png else pillow_frames)(path)):
        with open(os.path.join(out_dir, "frame%04d.rgb" % index), "wb") as out:
            out.write(frame.tobytes())
        lines.append("%d" % round(duration))
        head = "%s %d %d %s" % ("PNG" if is_png else Image.open(path).format, width, height, loop)
    print(head)
    print("\n".join(lines))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
