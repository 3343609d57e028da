"""The bench scripts' answer to -h and --help: a usage line and the script's docstring (what it measures, how
to run it, what it prints) on stdout, then exit 0 before anything is loaded, run or written. A script calls
`answer_help(__doc__, "<its arguments>")` right after its imports."""

import os
import sys


def answer_help(doc, arguments=""):
    args = sys.argv[1:]
    if "--" in args:
        args = args[:args.index("--")]  # what follows is data, not options
    if "-h" not in args and "--help" not in args:
        return
    print(f"usage: {os.path.basename(sys.argv[0])} {arguments}".rstrip())
    print()
    print(doc.strip())
    sys.exit(0)
