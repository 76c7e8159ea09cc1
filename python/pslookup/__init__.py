"""Public Suffix List lookups answered by the native module ``pslookup._lookup``.

The six functions and ``LIST_CHECKSUM`` are the module's own objects; the list
copy they answer from was compiled in when the package was built.  Beside them:
``nameparts``, every part of a name from one lookup (native, ``pslookup._parts``),
``urlhost``, the host of a URL as browsers read it, and ``PublicSuffixList``, a
newer list file or rules of one's own read at run time.
"""

from pslookup._lookup import *  # noqa: F401,F403
from pslookup._lookup import __all__ as _lookup_all
from pslookup._parts import NameParts, nameparts  # noqa: F401
from pslookup._hosts import Host, urlhost  # noqa: F401
from pslookup._lists import PublicSuffixList  # noqa: F401
from pslookup._version import __version__  # noqa: F401

__all__ = [*_lookup_all, "nameparts", "NameParts", "urlhost", "Host", "PublicSuffixList"]
