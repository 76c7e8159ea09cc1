"""Runs the pslookup command as ``python -m pslookup``."""

import sys

from pslookup._cli import main

if __name__ == "__main__":
    sys.exit(main())
