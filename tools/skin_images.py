#!/usr/bin/env python3
"""Draws the images of the skin as PNG files: the message boxes' icons and
button faces, the main window's module tabs, the reinstall steps' indicators,
the check page's icons, check boxes, drive box and buttons, the copy windows' progress bar and
icons, the USB page's row images and the make box's steps, busy animation (a GIF), copy bar and
step marks.

  skin_images.py <skin folder>      writes <skin folder>/u/m/*.png, <skin folder>/frame/*.png,
                                    <skin folder>/r/*.png, <skin folder>/r/check/*.png,
                                    <skin folder>/r/so/*.png, <skin folder>/r/do/*.png,
                                    <skin folder>/copy/*.png, <skin folder>/u/*.png,
                                    <skin folder>/u/m/loading.gif and <skin folder>/r/sc/*.png

The badges' words are drawn with ImageMagick's convert and the WenQuanYi
font (both installed by scripts/bootstrap.sh).

The images are plain shapes (rounded rectangles, circles, strokes), drawn
with 4x4 supersampling so that their edges are smooth. Run it again after a
change here and commit the images it wrote.
"""
import math
import os
import struct
import sys
import zlib

SS = 4  # samples per pixel along each axis


def write_png(path, width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples, straight alpha."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def render(width, height, layers):
    """layers: list of (inside(x, y) -> bool, (r, g, b, a)); later layers lie on top."""
    rows = []
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for sy in range(SS):
                for sx in range(SS):
                    x = px + (sx + 0.5) / SS
                    y = py + (sy + 0.5) / SS
                    c = [0.0, 0.0, 0.0, 0.0]
                    for inside, (r, g, b, a) in layers:
                        if inside(x, y):
                            fa = a / 255.0
                            c = [r * fa + c[0] * (1 - fa), g * fa + c[1] * (1 - fa), b * fa + c[2] * (1 - fa),
                                 fa + c[3] * (1 - fa)]
                    for i in range(4):
                        acc[i] += c[i]
            n = SS * SS
            a = acc[3] / n
            if a <= 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(acc[0] / n / a), round(acc[1] / n / a), round(acc[2] / n / a), round(a * 255)))
        rows.append(row)
    return rows


def rounded_rect(x0, y0, x1, y1, radius):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2
    return inside


def circle(cx, cy, radius):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def stroke(points, half_width):
    """A polyline with round ends and joints."""
    segments = list(zip(points, points[1:]))

    def near(x, y, a, b):
        ax, ay = a
        bx, by = b
        dx, dy = bx - ax, by - ay
        length2 = dx * dx + dy * dy
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        px, py = ax + t * dx, ay + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= half_width ** 2

    return lambda x, y: any(near(x, y, a, b) for a, b in segments)


def arc(cx, cy, radius, start_deg, end_deg, steps=24):
    """Points along a circle, angles in degrees, 0 to the right, growing clockwise (screen y down)."""
    return [(cx + radius * math.cos(math.radians(start_deg + (end_deg - start_deg) * i / steps)),
             cy + radius * math.sin(math.radians(start_deg + (end_deg - start_deg) * i / steps)))
            for i in range(steps + 1)]


WHITE = (255, 255, 255, 255)
GREEN = (0x17, 0xAD, 0x65, 255)


def icons(folder):
    s = 40.0  # icon size in pixels
    c = s / 2
    disc = circle(c, c, 19.0)
    w = 2.4  # half the stroke width
    glyphs = {
        # exclamation: a bar and a dot
        "icon-exc.png": ((0xF5, 0xA6, 0x23, 255), [stroke([(c, 9.5), (c, 23.5)], w), circle(c, 30.0, 2.8)]),
        # question: a hook, a short stem and a dot
        "icon-que.png": ((0x3A, 0x8E, 0xE6, 255),
                         [stroke(arc(c, 15.5, 6.0, 190, 400) + [(c, 21.5), (c, 24.0)], w), circle(c, 30.5, 2.8)]),
        # tick
        "icon-tic.png": (GREEN, [stroke([(11.0, 20.5), (17.5, 27.0), (29.5, 13.5)], w + 0.3)]),
        # cross
        "icon-cro.png": ((0xE6, 0x4A, 0x3C, 255),
                         [stroke([(13.0, 13.0), (27.0, 27.0)], w + 0.2), stroke([(27.0, 13.0), (13.0, 27.0)], w + 0.2)]),
    }
    for name, (colour, marks) in glyphs.items():
        layers = [(disc, colour)] + [(m, WHITE) for m in marks]
        write_png(os.path.join(folder, name), int(s), int(s), render(int(s), int(s), layers))


def buttons(folder):
    width, height, radius = 96, 32, 4.0
    face = rounded_rect(0.0, 0.0, width, height, radius)
    inner = rounded_rect(1.0, 1.0, width - 1.0, height - 1.0, radius - 1.0)
    faces = {
        "btn-fgreen-normal.png": [(face, GREEN)],
        "btn-fgreen-hot.png": [(face, (0x2C, 0xC2, 0x7A, 255))],
        "btn-fgreen-pushed.png": [(face, (0x11, 0x8F, 0x52, 255))],
        "btn-fgray-normal.png": [(face, (0xA8, 0xAE, 0xB4, 255))],
        "btn-fgray-hot.png": [(face, (0xBA, 0xC0, 0xC6, 255))],
        "btn-fgray-pushed.png": [(face, (0x91, 0x97, 0x9D, 255))],
        # a green outline on white; filled green under the mouse
        "btn-e-normal.png": [(face, GREEN), (inner, WHITE)],
        "btn-e-hot.png": [(face, GREEN)],
        "btn-e-pushed.png": [(face, (0x11, 0x8F, 0x52, 255))],
    }
    for name, layers in faces.items():
        write_png(os.path.join(folder, name), width, height, render(width, height, layers))


def tabs(folder):
    """The main window's module tabs on the green title bar: a light wash under the mouse, a
    lighter one with a white bar at the foot when selected."""
    width, height = 110, 60
    whole = lambda x, y: True
    foot = lambda x, y: y >= height - 4 and 20 <= x <= width - 20
    images = {
        "tab-hot.png": [(whole, (255, 255, 255, 28))],
        "tab-selected.png": [(whole, (255, 255, 255, 46)), (foot, WHITE)],
    }
    for name, layers in images.items():
        write_png(os.path.join(folder, name), width, height, render(width, height, layers))


GRAY = (0xC4, 0xC9, 0xCE, 255)
RED = (0xE6, 0x4A, 0x3C, 255)


def steps(folder):
    """The reinstall module's step indicator: a point under each step, a dotted line between two
    steps and the three step icons, each green (reached) and gray (not yet)."""
    for state, colour in (("green", GREEN), ("gray", GRAY)):
        write_png(os.path.join(folder, "Point-%s.png" % state), 12, 12,
                  render(12, 12, [(circle(6.0, 6.0, 5.0), colour)]))
        dots = [(circle(12.0 + 24.0 * i, 6.0, 3.0), colour) for i in range(5)]
        write_png(os.path.join(folder, "Point5-%s.png" % state), 120, 12, render(120, 12, dots))
        s, c, w = 48, 24.0, 2.2
        disc = circle(c, c, 23.0)
        glyphs = {
            # a screen on its stand with a tick on it
            "SysCheck": [rounded_rect(11.0, 12.0, 37.0, 31.0, 2.5), stroke([(24.0, 31.0), (24.0, 36.0)], w),
                         stroke([(17.0, 36.5), (31.0, 36.5)], w)],
            # four window panes
            "SelectOS": [rounded_rect(12.0, 12.0, 22.5, 22.5, 1.5), rounded_rect(25.5, 12.0, 36.0, 22.5, 1.5),
                         rounded_rect(12.0, 25.5, 22.5, 36.0, 1.5), rounded_rect(25.5, 25.5, 36.0, 36.0, 1.5)],
            # an arrow down into a tray
            "DownloadOS": [stroke([(24.0, 11.0), (24.0, 28.0)], w + 0.3), stroke([(17.0, 21.5), (24.0, 28.5), (31.0, 21.5)], w + 0.3),
                           stroke([(13.0, 30.0), (13.0, 36.0), (35.0, 36.0), (35.0, 30.0)], w)],
        }
        inner = {"SysCheck": [(stroke([(18.5, 21.5), (22.5, 25.5), (29.5, 18.0)], w - 0.2), colour)]}
        for name, marks in glyphs.items():
            layers = [(disc, colour)] + [(m, WHITE) for m in marks] + inner.get(name, [])
            write_png(os.path.join(folder, "%s-%s.png" % (name, state)), s, s, render(s, s, layers))


def check_page(folder):
    """The check page: the titles' icons, the network failure mark, the backup check boxes, the
    drive box and the buttons."""
    w = 1.6
    titles = {
        # a chip with pins
        "title-hard.png": [(rounded_rect(5.0, 5.0, 19.0, 19.0, 2.0), GREEN), (rounded_rect(8.5, 8.5, 15.5, 15.5, 1.0), WHITE)]
        + [(stroke([(x, 1.5), (x, 5.0)], 1.0), GREEN) for x in (9.0, 12.0, 15.0)]
        + [(stroke([(x, 19.0), (x, 22.5)], 1.0), GREEN) for x in (9.0, 12.0, 15.0)]
        + [(stroke([(1.5, y), (5.0, y)], 1.0), GREEN) for y in (9.0, 12.0, 15.0)]
        + [(stroke([(19.0, y), (22.5, y)], 1.0), GREEN) for y in (9.0, 12.0, 15.0)],
        # window panes
        "title-soft.png": [(rounded_rect(2.0, 2.0, 11.2, 11.2, 1.2), GREEN), (rounded_rect(12.8, 2.0, 22.0, 11.2, 1.2), GREEN),
                           (rounded_rect(2.0, 12.8, 11.2, 22.0, 1.2), GREEN), (rounded_rect(12.8, 12.8, 22.0, 22.0, 1.2), GREEN)],
        # a drive with its light
        "title-disk.png": [(rounded_rect(2.0, 6.0, 22.0, 18.0, 2.5), GREEN), (stroke([(5.5, 12.0), (12.0, 12.0)], 1.1), WHITE),
                           (circle(17.5, 12.0, 1.6), WHITE)],
        # a globe
        "title-net.png": [(circle(12.0, 12.0, 10.0), GREEN), (circle(12.0, 12.0, 8.4), WHITE),
                          (stroke([(12.0, 2.5), (12.0, 21.5)], 0.8), GREEN), (stroke([(2.5, 12.0), (21.5, 12.0)], 0.8), GREEN),
                          (stroke(arc(12.0, 12.0, 4.5, -90, 90) + arc(12.0, 12.0, 4.5, 90, 270), 0.8), GREEN)],
    }
    for name, layers in titles.items():
        write_png(os.path.join(folder, name), 24, 24, render(24, 24, layers))
    write_png(os.path.join(folder, "net-fail.png"), 16, 16,
              render(16, 16, [(circle(8.0, 8.0, 7.5), RED), (stroke([(5.0, 5.0), (11.0, 11.0)], w * 0.7), WHITE),
                              (stroke([(11.0, 5.0), (5.0, 11.0)], w * 0.7), WHITE)]))
    box = rounded_rect(0.5, 0.5, 15.5, 15.5, 2.5)
    write_png(os.path.join(folder, "chk-off.png"), 16, 16,
              render(16, 16, [(box, (0xA8, 0xAE, 0xB4, 255)), (rounded_rect(1.5, 1.5, 14.5, 14.5, 1.8), WHITE)]))
    write_png(os.path.join(folder, "chk-hot.png"), 16, 16,
              render(16, 16, [(box, GREEN), (rounded_rect(1.5, 1.5, 14.5, 14.5, 1.8), WHITE)]))
    write_png(os.path.join(folder, "chk-on.png"), 16, 16,
              render(16, 16, [(box, GREEN), (stroke([(4.0, 8.2), (7.0, 11.0), (12.0, 5.0)], w * 0.75), WHITE)]))
    # the drive box: drawn with corners 4,4,28,4 so that it stretches
    width, height = 120, 28
    arrow = [(stroke([(width - 18.0, 11.5), (width - 14.0, 15.5), (width - 10.0, 11.5)], 1.1), (0x64, 0x67, 0x6A, 255))]
    for name, edge in (("combo-normal.png", (0xC4, 0xC9, 0xCE, 255)), ("combo-hot.png", GREEN)):
        layers = [(rounded_rect(0.0, 0.0, width, height, 3.0), edge),
                  (rounded_rect(1.0, 1.0, width - 1.0, height - 1.0, 2.2), WHITE)] + arrow
        write_png(os.path.join(folder, name), width, height, render(width, height, layers))
    width, height, radius = 150, 40, 5.0
    face = rounded_rect(0.0, 0.0, width, height, radius)
    for name, colour in (("btn-next-normal.png", GREEN), ("btn-next-hot.png", (0x2C, 0xC2, 0x7A, 255)),
                         ("btn-next-pushed.png", (0x11, 0x8F, 0x52, 255)), ("btn-next-disabled.png", GRAY)):
        write_png(os.path.join(folder, name), width, height, render(width, height, [(face, colour)]))


FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"


def text_mask(text, size):
    """The coverage (0..1) of a text drawn white on black by ImageMagick with the skin's CJK font:
    (width, height, rows)."""
    import subprocess
    args = ["convert", "-font", FONT, "-pointsize", str(size), "-background", "black", "-fill", "white",
            "label:" + text, "-depth", "8"]
    w, h = (int(v) for v in subprocess.check_output(args + ["-format", "%w %h", "info:"]).split())
    raw = subprocess.check_output(args + ["gray:-"])
    return w, h, [[raw[y * w + x] / 255.0 for x in range(w)] for y in range(h)]


def with_text(pixels, text, size, colour, left=None):
    """Lays a text over rendered pixels, centred vertically (and horizontally unless `left`)."""
    height, width = len(pixels), len(pixels[0])
    tw, th, mask = text_mask(text, size)
    x0 = (width - tw) // 2 if left is None else left
    y0 = (height - th) // 2
    r, g, b, _ = colour
    for y in range(th):
        for x in range(tw):
            px, py = x0 + x, y0 + y
            if not (0 <= px < width and 0 <= py < height) or mask[y][x] <= 0:
                continue
            a = mask[y][x]
            br, bg, bb, ba = pixels[py][px]
            fa = ba / 255.0
            out_a = a + fa * (1 - a)
            mix = lambda c, d: round((c * a + d * fa * (1 - a)) / out_a)
            pixels[py][px] = (mix(r, br), mix(g, bg), mix(b, bb), round(out_a * 255))
    return pixels


LIGHT_GREEN = (0xE8, 0xF7, 0xEF, 255)
MID_GRAY = (0x9C, 0xA4, 0xAB, 255)
LINE_GRAY = (0xEB, 0xEB, 0xEB, 255)


def choice_page(folder):
    """The choice page's image list: the row option, the two badges and the row separator, and the
    page's buttons."""
    write_png(os.path.join(folder, "Unselected.png"), 18, 18,
              render(18, 18, [(circle(9.0, 9.0, 8.5), GRAY), (circle(9.0, 9.0, 7.3), WHITE)]))
    write_png(os.path.join(folder, "Selected.png"), 18, 18,
              render(18, 18, [(circle(9.0, 9.0, 8.5), GREEN),
                              (stroke([(5.0, 9.2), (8.0, 12.0), (13.0, 6.2)], 1.2), WHITE)]))
    # the badges: a green tag with its words
    for name, width, text in (("Status-recommend.png", 171, "推荐  最适合本机的系统"),
                              ("Status-completed.png", 131, "已下载  可直接安装")):
        pill = rounded_rect(0.5, 0.5, width - 0.5, 19.5, 9.5)
        pixels = render(width, 20, [(pill, GREEN), (rounded_rect(1.5, 1.5, width - 1.5, 18.5, 8.5), LIGHT_GREEN)])
        write_png(os.path.join(folder, name), width, 20, with_text(pixels, text, 12, GREEN))
    write_png(os.path.join(folder, "Line616_1.png"), 616, 1, [[(0xEB, 0xEB, 0xEB, 255)] * 616])
    width, height, radius = 150, 40, 5.0
    face = rounded_rect(0.0, 0.0, width, height, radius)
    inner = rounded_rect(1.0, 1.0, width - 1.0, height - 1.0, radius - 1.0)
    for name, layers in (("btn-iso-normal.png", [(face, GREEN), (inner, WHITE)]),
                         ("btn-iso-hot.png", [(face, GREEN), (inner, LIGHT_GREEN)]),
                         ("btn-iso-pushed.png", [(face, (0x11, 0x8F, 0x52, 255)), (inner, LIGHT_GREEN)])):
        write_png(os.path.join(folder, name), width, height, render(width, height, layers))


def download_page(folder):
    """The download page and the re-select box: the pause and start buttons, the progress bar, the
    re-select rows' options and folder buttons."""
    for state, colour in (("normal", GREEN), ("hot", (0x2C, 0xC2, 0x7A, 255))):
        disc = circle(11.5, 11.5, 11.0)
        write_png(os.path.join(folder, "btnPause-%s.png" % state), 23, 23,
                  render(23, 23, [(disc, colour), (rounded_rect(8.0, 7.0, 10.2, 16.0, 0.6), WHITE),
                                  (rounded_rect(12.8, 7.0, 15.0, 16.0, 0.6), WHITE)]))
        triangle = lambda x, y: 9.0 <= x <= 16.5 and abs(y - 11.5) <= (16.5 - x) * 0.62
        write_png(os.path.join(folder, "btnDown-%s.png" % state), 23, 23,
                  render(23, 23, [(disc, colour), (triangle, WHITE)]))
    write_png(os.path.join(folder, "Progress-bg.png"), 20, 10,
              render(20, 10, [(rounded_rect(0.0, 0.0, 20.0, 10.0, 3.0), LINE_GRAY)]))
    write_png(os.path.join(folder, "Progress-top.png"), 20, 10,
              render(20, 10, [(rounded_rect(0.0, 0.0, 20.0, 10.0, 3.0), GREEN)]))
    write_png(os.path.join(folder, "optUnselected-gray.png"), 13, 13,
              render(13, 13, [(circle(6.5, 6.5, 6.2), GRAY), (circle(6.5, 6.5, 5.2), WHITE)]))
    write_png(os.path.join(folder, "optUnselected.png"), 13, 13,
              render(13, 13, [(circle(6.5, 6.5, 6.2), GREEN), (circle(6.5, 6.5, 5.2), WHITE)]))
    write_png(os.path.join(folder, "optSelected.png"), 13, 13,
              render(13, 13, [(circle(6.5, 6.5, 6.2), GREEN), (circle(6.5, 6.5, 5.2), WHITE),
                              (circle(6.5, 6.5, 3.3), GREEN)]))
    for state, colour in (("normal", MID_GRAY), ("hot", GREEN)):
        body = [(rounded_rect(4.0, 7.0, 22.0, 20.0, 1.5), colour), (rounded_rect(4.0, 5.0, 11.0, 9.0, 1.2), colour),
                (rounded_rect(5.5, 10.0, 20.5, 18.5, 0.8), WHITE)]
        write_png(os.path.join(folder, "BtnFolder-%s.png" % state), 26, 26, render(26, 26, body))
    width, height, radius = 150, 40, 5.0
    face = rounded_rect(0.0, 0.0, width, height, radius)
    for name, colour in (("btn-install-normal.png", GREEN), ("btn-install-hot.png", (0x2C, 0xC2, 0x7A, 255)),
                         ("btn-install-pushed.png", (0x11, 0x8F, 0x52, 255)), ("btn-install-disabled.png", GRAY)):
        write_png(os.path.join(folder, name), width, height, render(width, height, [(face, colour)]))


def task_rows(folder):
    """The download boxes' task rows and the hot-key box's tabs."""
    write_png(os.path.join(folder, "icon-gho.png"), 27, 30,
              render(27, 30, [(rounded_rect(1.0, 1.0, 26.0, 29.0, 3.0), GREEN),
                              (circle(13.5, 13.0, 7.0), WHITE), (circle(13.5, 13.0, 2.2), GREEN),
                              (stroke([(6.0, 24.5), (21.0, 24.5)], 1.0), WHITE)]))
    write_png(os.path.join(folder, "Progress6-bg.png"), 10, 6,
              render(10, 6, [(rounded_rect(0.0, 0.0, 10.0, 6.0, 2.0), LINE_GRAY)]))
    write_png(os.path.join(folder, "Progress6-top.png"), 10, 6,
              render(10, 6, [(rounded_rect(0.0, 0.0, 10.0, 6.0, 2.0), GREEN)]))
    write_png(os.path.join(folder, "line405_1.png"), 405, 1, [[(0xEB, 0xEB, 0xEB, 255)] * 405])
    width, height = 140, 28
    for name, colour in (("tab-key-hot.png", LIGHT_GREEN), ("tab-key-selected.png", GREEN)):
        write_png(os.path.join(folder, name), width, height,
                  render(width, height, [(rounded_rect(0.0, 0.0, width, height, 4.0), colour)]))


def copy_images(folder):
    """The copy windows: a rounded progress bar (its track and its green fill, stretched with
    6-pixel ends kept whole), the program-copy icon (two documents) and the image-copy icon (a
    disc)."""
    width, height = 40, 12
    bar = rounded_rect(0.0, 0.0, width, height, 6.0)
    write_png(os.path.join(folder, "pgs-back.png"), width, height,
              render(width, height, [(bar, (0xE6, 0xE9, 0xEC, 255))]))
    shine = lambda x, y: y < height / 2
    write_png(os.path.join(folder, "pgs-fore.png"), width, height,
              render(width, height, [(bar, GREEN), (lambda x, y: bar(x, y) and shine(x, y), (255, 255, 255, 40))]))

    s = 40
    disc = circle(20.0, 20.0, 19.0)
    back = rounded_rect(10.0, 8.0, 24.0, 26.0, 2.0)
    front_edge = rounded_rect(15.0, 13.0, 30.5, 32.5, 2.5)
    front = rounded_rect(16.5, 14.5, 29.0, 31.0, 1.5)
    lines = [stroke([(19.5, 19.5 + 3.5 * i), (26.0, 19.5 + 3.5 * i)], 0.9) for i in range(3)]
    write_png(os.path.join(folder, "icon-copy.png"), s, s,
              render(s, s, [(disc, GREEN), (back, WHITE), (front_edge, GREEN), (front, WHITE)] +
                     [(line, GREEN) for line in lines]))

    blue = (0x3A, 0x8E, 0xE6, 255)
    ring = lambda x, y: 4.0 ** 2 <= (x - 20.0) ** 2 + (y - 20.0) ** 2 <= 12.5 ** 2
    gleam = stroke(arc(20.0, 20.0, 9.0, 200, 250, 8), 0.9)
    write_png(os.path.join(folder, "icon-image.png"), s, s,
              render(s, s, [(disc, blue), (ring, WHITE), (gleam, blue)]))


def write_gif(path, width, height, frames, palette, delay_cs):
    """An endlessly looping animated GIF. frames: lists of palette indices (row by row, at most 128
    colours); palette: (r, g, b) tuples. Each pixel is written as its own code, with a clear code
    often enough that the code size stays at 8 bits: no dictionary to get wrong."""
    min_size = 7
    clear, end = 1 << min_size, (1 << min_size) + 1
    table = bytes(c for rgb in (list(palette) + [(0, 0, 0)] * 128)[:128] for c in rgb)

    def image_data(indices):
        codes = []
        for i, index in enumerate(indices):
            if i % 100 == 0:
                codes.append(clear)
            codes.append(index)
        codes.append(end)
        packed = bytearray()
        acc, bits = 0, 0
        for code in codes:
            acc |= code << bits
            bits += 8
            while bits >= 8:
                packed.append(acc & 0xFF)
                acc >>= 8
                bits -= 8
        out = bytearray([min_size])
        for i in range(0, len(packed), 255):
            block = packed[i:i + 255]
            out += bytes([len(block)]) + block
        return bytes(out + b"\x00")

    gif = b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF6, 0, 0) + table
    gif += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for indices in frames:
        gif += b"\x21\xF9\x04\x00" + struct.pack("<H", delay_cs) + b"\x00\x00"
        gif += b"\x2C" + struct.pack("<HHHHB", 0, 0, width, height, 0)
        gif += image_data(indices)
    gif += b"\x3B"
    with open(path, "wb") as f:
        f.write(gif)


def spinner(path, size=24, count=8):
    """The make box's and the format box's busy animation: eight dots on a ring, one bright green,
    the ones behind it fading, on the boxes' white. Drawn over white and mapped to a white-to-green
    ramp."""
    ramp = [tuple(round(255 + (GREEN[i] - 255) * k / 127) for i in range(3)) for k in range(128)]
    c, ring, dot = size / 2.0, size / 2.0 - 3.2, 2.4
    frames = []
    for frame in range(count):
        layers = [(lambda x, y: True, WHITE)]
        for i in range(count):
            age = (frame - i) % count  # 0: the bright dot
            alpha = round(255 * max(0.15, 1.0 - age / (count - 1.5)))
            angle = math.radians(i * 360.0 / count - 90)
            layers.append((circle(c + ring * math.cos(angle), c + ring * math.sin(angle), dot),
                           (GREEN[0], GREEN[1], GREEN[2], alpha)))
        pixels = render(size, size, layers)
        # the share of green in each pixel, from its red channel (white 255, green 0x17)
        frames.append([min(127, max(0, round((255 - r) * 127 / (255 - GREEN[0])))) for row in pixels for r, _, _, _ in row])
    write_gif(path, size, size, frames, ramp, 8)


LIGHT = (0xE8, 0xF7, 0xEF, 255)
TEXT_GRAY = (0x64, 0x67, 0x6A, 255)


def usb_page(folder):
    """The USB page: a stick row's round option (off and on), the selected row's highlight and the
    empty list's picture (a stick and the hint to plug one in drawn as shapes only)."""
    c = 6.5
    write_png(os.path.join(folder, "UnSelected.png"), 13, 13,
              render(13, 13, [(circle(c, c, 6.2), (0xA8, 0xAE, 0xB4, 255)), (circle(c, c, 5.0), WHITE)]))
    write_png(os.path.join(folder, "Selected.png"), 13, 13,
              render(13, 13, [(circle(c, c, 6.2), GREEN), (circle(c, c, 5.0), WHITE), (circle(c, c, 3.0), GREEN)]))
    # the highlight: a pale green band with a green edge on the left; stretched over the row
    width, height = 200, 24
    write_png(os.path.join(folder, "UDiskSel-bg.png"), width, height,
              render(width, height, [(lambda x, y: True, LIGHT), (lambda x, y: x < 3, GREEN)]))
    # the empty list (600 x 230, the list's size): a gray stick on its side, its plug to the right,
    # an arrow after the plug, the way it goes in
    width, height = 600, 230
    stick_gray = (0xC4, 0xC9, 0xCE, 255)
    layers = [
        (rounded_rect(210.0, 80.0, 330.0, 140.0, 10.0), stick_gray),
        (rounded_rect(222.0, 92.0, 262.0, 128.0, 4.0), WHITE),
        (rounded_rect(330.0, 92.0, 372.0, 128.0, 2.0), stick_gray),
        (rounded_rect(336.0, 98.0, 366.0, 122.0, 1.0), WHITE),
        (rounded_rect(342.0, 103.0, 350.0, 110.0, 1.0), stick_gray),
        (rounded_rect(352.0, 103.0, 360.0, 110.0, 1.0), stick_gray),
        (stroke([(386.0, 110.0), (436.0, 110.0)], 2.0), GREEN),
        (stroke([(424.0, 100.0), (436.0, 110.0), (424.0, 120.0)], 2.0), GREEN),
    ]
    write_png(os.path.join(folder, "NoneUsb-bg.png"), width, height, render(width, height, layers))


def make_box(folder, marks):
    """The make box: the steps' points and lines, green (passed) and gray (not yet), the busy
    animation, the copy bar, and the tick and cross of a step's outcome (under r/sc)."""
    for state, colour in (("green", GREEN), ("gray", GRAY)):
        write_png(os.path.join(folder, "Point-%s.png" % state), 12, 12, render(12, 12, [(circle(6.0, 6.0, 5.5), colour)]))
        write_png(os.path.join(folder, "Line-%s.png" % state), 160, 12,
                  render(160, 12, [(lambda x, y: 4.0 <= y <= 8.0, colour)]))
    spinner(os.path.join(folder, "loading.gif"))
    width, height = 360, 10
    write_png(os.path.join(folder, "copy-pgs-bg.png"), width, height,
              render(width, height, [(rounded_rect(0.0, 0.0, width, height, 5.0), (0xE6, 0xE9, 0xEC, 255))]))
    write_png(os.path.join(folder, "copy-pgs-top.png"), width, height,
              render(width, height, [(rounded_rect(0.0, 0.0, width, height, 5.0), GREEN)]))
    s, c, w = 24, 12.0, 1.9
    write_png(os.path.join(marks, "tick.png"), s, s,
              render(s, s, [(circle(c, c, 11.5), GREEN), (stroke([(6.5, 12.5), (10.5, 16.5), (17.5, 8.5)], w), WHITE)]))
    write_png(os.path.join(marks, "cross.png"), s, s,
              render(s, s, [(circle(c, c, 11.5), RED), (stroke([(8.0, 8.0), (16.0, 16.0)], w), WHITE),
                            (stroke([(16.0, 8.0), (8.0, 16.0)], w), WHITE)]))


def main():
    folder = os.path.join(sys.argv[1], "u", "m")
    os.makedirs(folder, exist_ok=True)
    icons(folder)
    buttons(folder)
    frame = os.path.join(sys.argv[1], "frame")
    os.makedirs(frame, exist_ok=True)
    tabs(frame)
    reinstall = os.path.join(sys.argv[1], "r")
    os.makedirs(os.path.join(reinstall, "check"), exist_ok=True)
    steps(reinstall)
    check_page(os.path.join(reinstall, "check"))
    os.makedirs(os.path.join(reinstall, "so"), exist_ok=True)
    choice_page(os.path.join(reinstall, "so"))
    os.makedirs(os.path.join(reinstall, "do"), exist_ok=True)
    download_page(os.path.join(reinstall, "do"))
    task_rows(folder)
    copy = os.path.join(sys.argv[1], "copy")
    os.makedirs(copy, exist_ok=True)
    copy_images(copy)
    usb = os.path.join(sys.argv[1], "u")
    usb_page(usb)
    os.makedirs(os.path.join(reinstall, "sc"), exist_ok=True)
    make_box(folder, os.path.join(reinstall, "sc"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
