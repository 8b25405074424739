#!/usr/bin/python3
"""Draws the 37 annotation images "000.gif" to "036.gif" (16 x 16 pixels).

Each is a round badge in a colour of its own with its number in white, so the
images are told apart at a glance. Run from the repository root; the output
goes to resources/annotations/ and is committed with this script.
"""

import colorsys
import os
import struct

SIZE = 16
COUNT = 37

# A 3 x 5 digit font, one string of rows per digit.
DIGITS = {
    "0": ["111", "101", "101", "101", "111"],
    "1": ["010", "110", "010", "010", "111"],
    "2": ["111", "001", "111", "100", "111"],
    "3": ["111", "001", "111", "001", "111"],
    "4": ["101", "101", "111", "001", "001"],
    "5": ["111", "100", "111", "001", "111"],
    "6": ["111", "100", "111", "101", "111"],
    "7": ["111", "001", "010", "010", "010"],
    "8": ["111", "101", "111", "101", "111"],
    "9": ["111", "101", "111", "001", "111"],
}


def pixels_of(number):
    # 0 transparent, 1 the badge, 2 its rim, 3 the digits.
    grid = [[0] * SIZE for _ in range(SIZE)]
    centre = (SIZE - 1) / 2.0
    for y in range(SIZE):
        for x in range(SIZE):
            distance = ((x - centre) ** 2 + (y - centre) ** 2) ** 0.5
            if distance <= 7.6:
                grid[y][x] = 2 if distance > 6.6 else 1
    text = "%d" % number
    width = len(text) * 4 - 1
    left = (SIZE - width) // 2
    for i, digit in enumerate(text):
        for row, bits in enumerate(DIGITS[digit]):
            for column, bit in enumerate(bits):
                if bit == "1":
                    grid[5 + row][left + i * 4 + column] = 3
    return [value for row in grid for value in row]


def palette_of(number):
    red, green, blue = colorsys.hsv_to_rgb((number * 0.618034) % 1.0, 0.75, 0.85)
    badge = (int(red * 255), int(green * 255), int(blue * 255))
    rim = tuple(value // 2 for value in badge)
    return [(255, 255, 255), badge, rim, (255, 255, 255)]


def lzw(pixels, minimum_size):
    # Clears the table often enough that every code keeps the first width.
    clear = 1 << minimum_size
    width = minimum_size + 1
    codes = []
    for i, value in enumerate(pixels):
        if i % ((1 << minimum_size) - 2) == 0:
            codes.append(clear)
        codes.append(value)
    codes.append(clear + 1)
    bits = 0
    count = 0
    out = bytearray()
    for code in codes:
        bits |= code << count
        count += width
        while count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        out.append(bits & 0xFF)
    return bytes(out)


def gif_of(number):
    palette = palette_of(number)
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", SIZE, SIZE, 0x81, 0, 0)
    for colour in palette:
        data += bytes(colour)
    # Colour 0 is transparent.
    data += bytes([0x21, 0xF9, 4, 0x01, 0, 0, 0, 0])
    data += b"," + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0)
    minimum_size = 2
    data.append(minimum_size)
    packed = lzw(pixels_of(number), minimum_size)
    for start in range(0, len(packed), 255):
        block = packed[start:start + 255]
        data.append(len(block))
        data += block
    data += b"\x00;"
    return bytes(data)


def main():
    folder = os.path.join("resources", "annotations")
    os.makedirs(folder, exist_ok=True)
    for number in range(COUNT):
        with open(os.path.join(folder, "%03d.gif" % number), "wb") as target:
            target.write(gif_of(number))


if __name__ == "__main__":
    main()
