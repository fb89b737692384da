#!/usr/bin/python3
"""Appends to a workbook one stored entry of N MiB of random bytes that no sheet uses (a media
file, as a video pasted into a spreadsheet would be), written in chunks.

    bench/lost_data/add_media_entry.py WORKBOOK MIB
"""
import os
import sys
import zipfile


def main():
    workbook, mib = sys.argv[1], int(sys.argv[2])
    chunk = os.urandom(1 << 20)
    with zipfile.ZipFile(workbook, "a") as z:
        info = zipfile.ZipInfo("xl/media/video1.bin", date_time=(2024, 1, 2, 3, 4, 6))
        info.compress_type = zipfile.ZIP_STORED
        with z.open(info, "w", force_zip64=True) as out:
            for _ in range(mib):
                out.write(chunk)


if __name__ == "__main__":
    main()
