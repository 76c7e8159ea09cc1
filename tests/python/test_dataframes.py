"""The column functions where data frames call them: the polars namespace and the pandas
accessor of pslookup.dataframes, and the DuckDB functions of pslookup.duckdb; each answers as
pslookup.columns does over an Arrow column, nulls staying null."""

import pytest

from pslookup import columns

pa = pytest.importorskip("pyarrow")

NAMES = ["www.example.co.uk", "alice.blogspot.com", None, "co.uk", "a..b", "B\u00fccher.Example.DE",
         "www.example.co.uk", "printer.localhost"]
URLS = ["https://User@WWW.Example.CO.UK:8443/a", None, "http://127.1/", "example.com:8080", "https:///"]
# Each method, its arguments and options, and the rows it reads.
CALLS = [
    ("publicsuffix", (), {}, NAMES), ("privatesuffix", (), {"keep_case": True}, NAMES),
    ("is_public", (), {"icann_only": True}, NAMES), ("is_private", (), {}, NAMES),
    ("privateparts", (), {}, NAMES), ("subdomain", (1,), {}, NAMES), ("nameparts", (), {}, NAMES),
    ("urlhost", (), {}, URLS), ("privatesuffix", (), {"url": True, "threads": 2}, URLS),
]
IDS = [method + ("_url" if options.get("url") else "") for method, _, options, _ in CALLS]


def expected(method, args, options, rows):
    """The answers of pslookup.columns over an Arrow column, as Python values (a record as a
    dict, the parts as a list, None for null)."""
    return pa.array(getattr(columns, method)(pa.array(rows, pa.string()), *args, **options)).to_pylist()


@pytest.mark.parametrize("method, args, options, rows", CALLS, ids=IDS)
def test_polars_namespace(method, args, options, rows):
    pl = pytest.importorskip("polars")
    import pslookup.dataframes  # noqa: F401

    frame = pl.DataFrame({"text": rows}, schema={"text": pl.String})
    got = frame.select(getattr(pl.col("text").psl, method)(*args, **options))["text"].to_list()
    assert got == expected(method, args, options, rows)
    # A categorical column: each distinct value answered once, spread over the rows.
    categorical = frame.with_columns(pl.col("text").cast(pl.Categorical))
    assert categorical.select(getattr(pl.col("text").psl, method)(*args, **options))["text"].to_list() == got


@pytest.mark.parametrize("method, args, options, rows", CALLS, ids=IDS)
def test_pandas_accessor(method, args, options, rows):
    pd = pytest.importorskip("pandas")
    import pslookup.dataframes  # noqa: F401

    def plain(value):
        if value is None or value is pd.NA:
            return None
        return value.tolist() if hasattr(value, "tolist") else value
    for series in (pd.Series(rows, dtype="str", index=range(10, 10 + len(rows))),
                   pd.Series(rows, dtype="category")):
        answers = getattr(series.psl, method)(*args, **options)
        assert list(answers.index) == list(series.index)
        assert [plain(value) for value in answers.tolist()] == expected(method, args, options, rows)


def test_duckdb_functions():
    duckdb = pytest.importorskip("duckdb")
    import pslookup.duckdb

    con = duckdb.connect()
    pslookup.duckdb.register(con)
    pslookup.duckdb.register(con, prefix="url_", url=True, threads=2)
    rows = NAMES + URLS
    con.execute("CREATE TABLE t (text VARCHAR, depth BIGINT)")
    con.executemany("INSERT INTO t VALUES (?, ?)", [(row, index % 3) for index, row in enumerate(rows)])
    for method, _, options, _ in CALLS:
        name = ("url_" if options.get("url") else "") + method
        if method == "subdomain":
            got = [row[0] for row in con.sql("SELECT subdomain(text, depth) FROM t").fetchall()]
            want = [None if row is None else columns.subdomain([row], index % 3)[0]
                    for index, row in enumerate(rows)]
        else:
            got = [row[0] for row in con.sql("SELECT {}(text) FROM t".format(name)).fetchall()]
            want = expected(method, (), {"url": True} if options.get("url") else {}, rows)
        assert got == want, name
