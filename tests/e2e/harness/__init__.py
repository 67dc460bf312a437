"""The end-to-end harness. Its server and certificate authority are the ones
the unit tests use too, in tests/support; importing the harness makes them
importable."""

import os
import sys

SUPPORT = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(
    __file__)))), "support")
if SUPPORT not in sys.path:
    sys.path.insert(0, SUPPORT)
