"""Prints the answers of the six lookups for a few names."""

import sys

import pslookup

NAMES = ["www.example.co.uk", "Sub.Example.CO.UK.", "a.b.de.com", "city.kawasaki.jp",
         "x.y.kawasaki.jp", "localhost", "bücher.example.com"]

print(f"{sys.implementation.name} {sys.version.split()[0]}, list {pslookup.LIST_CHECKSUM[:16]}...")
for name in NAMES:
    print(f"{name!r}: public={pslookup.publicsuffix(name)!r} "
          f"private={pslookup.privatesuffix(name)!r} "
          f"parts={pslookup.privateparts(name)!r} "
          f"is_public={pslookup.is_public(name)} is_private={pslookup.is_private(name)} "
          f"subdomain(1)={pslookup.subdomain(name, 1)!r}")
