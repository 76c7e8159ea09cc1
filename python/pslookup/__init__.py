"""Public Suffix List lookups answered by the native module ``pslookup._lookup``."""

from pslookup._lookup import *  # noqa: F401,F403
from pslookup._lookup import __all__  # noqa: F401
