"""Public Suffix List lookups answered by the native module ``pslookup._lookup``.

The six functions and ``LIST_CHECKSUM`` are the module's own objects; the list
copy they answer from was compiled in when the package was built.  Beside them:
``nameparts``, every part of a name from one lookup (native, ``pslookup._parts``),
``urlhost``, the host of a URL as browsers read it, and ``PublicSuffixList``, a
newer list file or rules of one's own read at run time.
"""

import importlib.machinery as _machinery
import sys as _sys

from pslookup import _lookup
from pslookup._lookup import *  # noqa: F401,F403
from pslookup._lookup import __all__ as _lookup_all


def _load_native(name):
    """Loads the module pslookup.`name` from the one native library, the extension
    file of _lookup, which holds every native module of the package."""
    full_name = "{}.{}".format(__name__, name)
    path = _lookup.__file__
    loader = _machinery.ExtensionFileLoader(full_name, path)
    spec = _machinery.ModuleSpec(full_name, loader, origin=path)
    spec.has_location = True
    # What importlib.util.module_from_spec does for an extension module, without
    # importing importlib.util (and contextlib with it), about a third of the
    # package's import time on CPython.
    module = loader.create_module(spec)
    module.__spec__, module.__loader__, module.__package__, module.__file__ = spec, loader, __name__, path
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
