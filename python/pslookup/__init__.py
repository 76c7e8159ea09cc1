"""Public Suffix List lookups answered by the native module ``pslookup._lookup``.

The six functions and ``LIST_CHECKSUM`` are the module's own objects; the list
copy they answer from was compiled in when the package was built.
"""

from pslookup._lookup import *  # noqa: F401,F403
from pslookup._lookup import __all__  # noqa: F401
from pslookup._version import __version__  # noqa: F401
