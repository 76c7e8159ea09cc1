"""Public Suffix List lookups answered by the native module ``pslookup._lookup``.

The six functions and ``LIST_CHECKSUM`` are the module's own objects; the list
copy they answer from was compiled in when the package was built.  Beside them:
``nameparts``, every part of a name from one lookup (native, ``pslookup._parts``),
and ``urlhost``, the host of a URL as browsers read it.
"""

from pslookup._lookup import *  # noqa: F401,F403
from pslookup._lookup import __all__ as _lookup_all
from pslookup._parts import NameParts, nameparts  # noqa: F401
from pslookup._hosts import Host, urlhost  # noqa: F401
from pslookup._version import __version__  # noqa: F401

# On PyPy the same functions answer through cffi, which its JIT compiles inline,
# instead of its emulation of the C API; where that path cannot load, _lookup's
# functions stay.
import sys as _sys

if _sys.implementation.name == "pypy":
    try:
        from pslookup._fast import (  # noqa: F811
            is_private, is_public, privateparts, privatesuffix, publicsuffix, subdomain)
    except Exception:
        pass
del _sys

__all__ = [*_lookup_all, "nameparts", "NameParts", "urlhost", "Host"]
