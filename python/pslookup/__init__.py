"""Public Suffix List lookups answered by the native module ``pslookup._lookup``.

The six functions and ``LIST_CHECKSUM`` are the module's own objects; the list
copy they answer from was compiled in when the package was built.  Beside them:
``nameparts``, every part of a name from one lookup (native, ``pslookup._parts``),
``urlhost``, the host of a URL as browsers read it, and ``PublicSuffixList``, a
newer list file or rules of one's own read at run time.
"""

import importlib.machinery as _machinery
import importlib.util as _util
import sys as _sys

from pslookup import _lookup
from pslookup._lookup import *  # noqa: F401,F403
from pslookup._lookup import __all__ as _lookup_all


def _load_native(name):
    """Loads the module pslookup.`name` from the one native library, the extension
    file of _lookup, which holds every native module of the package."""
    full_name = "{}.{}".format(__name__, name)
    loader = _machinery.ExtensionFileLoader(full_name, _lookup.__file__)
    module = _util.module_from_spec(_util.spec_from_file_location(full_name, _lookup.__file__, loader=loader))
    _sys.modules[full_name] = module
    try:
        loader.exec_module(module)
    except BaseException:
        del _sys.modules[full_name]
        raise
    globals()[name] = module
    return module


_load_native("_parts")
_load_native("_rule_lists")
_load_native("_columns")

from pslookup._parts import NameParts, nameparts  # noqa: E402,F401
from pslookup._hosts import Host, urlhost  # noqa: E402,F401
from pslookup._lists import PublicSuffixList  # noqa: E402,F401
from pslookup._version import __version__  # noqa: E402,F401

# On PyPy the same functions answer through cffi, which its JIT compiles inline,
# instead of its emulation of the C API; where that path cannot load, _lookup's
# functions stay.
if _sys.implementation.name == "pypy":
    try:
        from pslookup._fast import (  # noqa: F811
            is_private, is_public, privateparts, privatesuffix, publicsuffix, subdomain)
    except Exception:
        pass
del _sys

__all__ = [*_lookup_all, "nameparts", "NameParts", "urlhost", "Host", "PublicSuffixList"]
