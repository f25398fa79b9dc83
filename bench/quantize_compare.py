#!/usr/bin/python3
"""png2mag's colour reduction against ImageMagick's, on pictures made here (no photos to download).

    /usr/bin/python3 bench/quantize_compare.py BUILD_DIR [OUT_DIR]

Makes three 640 x 400 pictures (a photo-like scene: smooth colour fields with noise; a flat-colour
drawing with soft edges; a clean gradient), reduces each to 16 colours with `zr7 png2mag` (without
and with --dither) and with ImageMagick's `convert IN +dither -colors 16` and `convert IN -colors
16`, and prints the PSNR of each against the original. ImageMagick's palette has 8 bits a
component; the MAG palette has 4, so its result is also shown snapped to 4-bit levels (each
component to the nearest multiple of 17), which is what a MAG file could hold.
Needs python3-pil and numpy for /usr/bin/python3, and ImageMagick as /usr/bin/convert.
"""
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image, ImageDraw

W, H = 640, 400


def photo(rng):
    y, x = np.mgrid[0:H, 0:W].astype(np.float64)
    r = 120 + 90 * np.sin(x / 97.0) * np.cos(y / 61.0) + 30 * np.sin((x + y) / 23.0)
    g = 110 + 80 * np.cos(x / 53.0 + 1.3) + 40 * np.sin(y / 41.0)
    b = 100 + 100 * np.sin((x - 2 * y) / 131.0) + 25 * np.cos(x / 17.0)
    for cx, cy, rad, col in [(160, 120, 90, (230, 180, 120)), (480, 260, 120, (40, 90, 160)), (320, 330, 70, (200, 60, 50))]:
        w = np.exp(-((x - cx) ** 2 + (y - cy) ** 2) / (2.0 * rad * rad))
        r, g, b = r * (1 - w) + col[0] * w, g * (1 - w) + col[1] * w, b * (1 - w) + col[2] * w
    rgb = np.stack([r, g, b], axis=-1) + rng.normal(0, 6, (H, W, 3))
    return Image.fromarray(np.clip(rgb, 0, 255).round().astype(np.uint8), 'RGB')


def drawing(rng):
    scale = 4  # drawn large and scaled down, so edges are soft as in a drawing program
    im = Image.new('RGB', (W * scale, H * scale), (235, 225, 200))
    d = ImageDraw.Draw(im)
    for _ in range(40):
        col = tuple(int(v) for v in rng.integers(0, 256, 3))
        x0, y0 = int(rng.integers(0, W * scale)), int(rng.integers(0, H * scale))
        w, h = int(rng.integers(40, 200)) * scale // 2, int(rng.integers(40, 200)) * scale // 2
        if rng.random() < 0.5:
            d.ellipse([x0, y0, x0 + w, y0 + h], fill=col, outline=(20, 20, 30), width=3 * scale)
        else:
            d.rectangle([x0, y0, x0 + w, y0 + h], fill=col, outline=(20, 20, 30), width=3 * scale)
    return im.resize((W, H), Image.LANCZOS)


def gradient(rng):
    y, x = np.mgrid[0:H, 0:W].astype(np.float64)
    rgb = np.stack([255 * x / (W - 1), 255 * y / (H - 1), 255 * (1 - x / (W - 1)) * (y / (H - 1))], axis=-1)
    return Image.fromarray(rgb.round().astype(np.uint8), 'RGB')


def psnr(a, b):
    mse = np.mean((np.asarray(a, np.float64) - np.asarray(b, np.float64)) ** 2)
    return float('inf') if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)


def snapped(im):
    a = np.asarray(im.convert('RGB'), np.float64)
    return np.round(a / 17.0) * 17.0


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else 'build'
    zr7 = os.path.join(build, 'zr7')
    out = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix='planox-quantize-')
    os.makedirs(out, exist_ok=True)
    rng = np.random.default_rng(22)
    rows = []
    for name, make in [('photo-like', photo), ('drawing', drawing), ('gradient', gradient)]:
        src = make(rng)
        path = os.path.join(out, f'{name}.png')
        src.save(path)
        row = [name, len(set(src.getdata()))]
        for extra in ([], ['--dither']):
            mag = os.path.join(out, f'{name}{"-dither" if extra else ""}.mag')
            shown = mag.replace('.mag', '-mag.png')
            start = time.perf_counter()
            subprocess.run([zr7, 'png2mag', path, mag] + extra, check=True, stdout=subprocess.DEVNULL)
            row.append(time.perf_counter() - start)
            subprocess.run([zr7, 'mag', mag, shown, '--crop'], check=True)
            row.append(psnr(src, Image.open(shown).convert('RGB')))
        for extra in (['+dither'], []):
            im_out = os.path.join(out, f'{name}-im{"-nodither" if extra else ""}.png')
            subprocess.run(['/usr/bin/convert', path] + extra + ['-colors', '16', im_out], check=True)
            got = Image.open(im_out)
            row += [psnr(src, got.convert('RGB')), psnr(src, snapped(got))]
        rows.append(row)
    print('| picture | colours in | png2mag | png2mag --dither | ImageMagick +dither | the same, 4-bit | ImageMagick (dithered) | the same, 4-bit |')
    print('|---|---|---|---|---|---|---|---|')
    for r in rows:
        print(f'| {r[0]} | {r[1]:,} | {r[3]:.2f} dB ({r[2] * 1000:.0f} ms) | {r[5]:.2f} dB ({r[4] * 1000:.0f} ms) | '
              f'{r[6]:.2f} dB | {r[7]:.2f} dB | {r[8]:.2f} dB | {r[9]:.2f} dB |')
    print(f'(pictures and results in {out})')


if __name__ == '__main__':
    main()
