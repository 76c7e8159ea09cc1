# Types of the pslookup package: the native module's names, re-exported, and the
# package version.
from typing import Final

from pslookup._lookup import LIST_CHECKSUM as LIST_CHECKSUM
from pslookup._lookup import is_private as is_private
from pslookup._lookup import is_public as is_public
from pslookup._lookup import privateparts as privateparts
from pslookup._lookup import privatesuffix as privatesuffix
from pslookup._lookup import publicsuffix as publicsuffix
from pslookup._lookup import subdomain as subdomain

__all__ = [
    "publicsuffix",
    "privatesuffix",
    "is_public",
    "is_private",
    "privateparts",
    "subdomain",
    "LIST_CHECKSUM",
]

# The version of the installed package, as in its metadata.
__version__: Final[str]
