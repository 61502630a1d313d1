"""The command line both rewrites share."""

import argparse
import os
import sys

from cxxsource import PortError


def main(port, doc):
    parser = argparse.ArgumentParser(description=doc.split("\n\n")[0], epilog=doc)
    parser.add_argument("sources", nargs="+", help="the sources to rewrite")
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("-o", "--output-dir", help="write each rewritten source here, by its file name")
    where.add_argument("--in-place", action="store_true", help="overwrite each source")
    args = parser.parse_args()
    # Every source is rewritten before any is written: one that cannot be ported leaves all as
    # they were.
    rewritten = []
    for path in args.sources:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        try:
            rewritten.append((path, port(path, text)))
        except PortError as error:
            print(f"error: {error}", file=sys.stderr)
            return 1
    if args.output_dir:
        os.makedirs(args.output_dir, exist_ok=True)
    for path, text in rewritten:
        target = path if args.in_place else os.path.join(args.output_dir, os.path.basename(path))
        with open(target, "w", encoding="utf-8") as f:
            f.write(text)
    return 0
