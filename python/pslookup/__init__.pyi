# Types of the pslookup package: the names of the native modules and of the host
# reader, re-exported, and the package version.
from typing import Final

from pslookup._hosts import Host as Host
from pslookup._hosts import urlhost as urlhost
from pslookup._lists import PublicSuffixList as PublicSuffixList
# begin of the part written by generator/stubs.py: imports
from pslookup._lookup import LIST_CHECKSUM as LIST_CHECKSUM
from pslookup._lookup import is_private as is_private
from pslookup._lookup import is_public as is_public
from pslookup._lookup import privateparts as privateparts
from pslookup._lookup import privatesuffix as privatesuffix
from pslookup._lookup import publicsuffix as publicsuffix
from pslookup._lookup import subdomain as subdomain
# end of the part written by generator/stubs.py
from pslookup._parts import NameParts as NameParts
from pslookup._parts import nameparts as nameparts

__all__ = [
    # begin of the part written by generator/stubs.py: __all__
    "publicsuffix",
    "privatesuffix",
    "is_public",
    "is_private",
    "privateparts",
    "subdomain",
    "LIST_CHECKSUM",
    # end of the part written by generator/stubs.py
    "nameparts",
    "NameParts",
    "urlhost",
    "Host",
    "PublicSuffixList",
]

# The version of the installed package, as in its metadata.
__version__: Final[str]
