#!/usr/bin/env python3
"""Points a program folder's "config.ini" at a local server: sets the hosts
and the tutorial page of section [service], keeps everything else in the
file.

  demo_config.py <config.ini> <host:port>
"""
import configparser
import sys


def main():
    path, host = sys.argv[1], sys.argv[2]
    ini = configparser.RawConfigParser()
    ini.optionxform = str  # keep the keys' case
    ini.read(path, encoding="gbk")  # Windows writes INI files in the ANSI code page (936)
    if not ini.has_section("service"):
        ini.add_section("service")
    ini.set("service", "stats_host", host)
    ini.set("service", "catalog_host", host)
    ini.set("service", "tutorial_page", "http://" + host + "/tutorial/")
    with open(path, "w", encoding="gbk", newline="\r\n") as f:
        ini.write(f, space_around_delimiters=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
