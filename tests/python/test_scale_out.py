"""The recipes of docs/scale-out.md, taken from the page and run as they stand: Dask on a
LocalCluster of 2 worker processes, Spark local[2], DuckDB and polars, each over a Parquet file
of a few thousand names with nulls and invalid names among them.  Every row must come back once,
with the answer of the per-name function (a null for a null).

The engines are installed in the CPython 3.11 environment only, so these tests run there and
skip under every other interpreter.  The Dask recipe installs the wheel from dist/ on its
workers; without one that test skips, unless PSLOOKUP_REQUIRE_WHEELS=1.  Spark's start-up alone
takes a minute or more on a shared 2-core machine, so its recipe runs only with
PSLOOKUP_SCALE=1, which `make scale` (tools/scale.sh) sets."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

import pslookup

pytestmark = pytest.mark.skipif(
    sys.implementation.name != "cpython" or sys.version_info[:2] != (3, 11),
    reason="the scale-out engines are installed for CPython 3.11 only")

if sys.implementation.name == "cpython" and sys.version_info[:2] == (3, 11):
    import pyarrow as pa
    import pyarrow.parquet as pq

from test_wheels import wheel  # noqa: E402,F401  (the fixture: this interpreter's wheel in dist/)

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))
from scale_recipes import recipes  # noqa: E402


# Names the corpus below does not reach: case, Unicode, trailing dots, spaces, long names.
EXTRA_NAMES = [
    "WWW.Example.CO.UK.", "BÜCHER.DE", "shop.公司.cn", "shop.xn--55qx5d.cn",
    "a.b.city.kawasaki.jp", "x.y.kawasaki.jp", "printer.localhost", "alice.blogspot.com",
    " example.com", "example.com ", "ex ample.com", "-.com", "a." * 200 + "com",
    "x" * 1000 + ".example.org", "", ".", "com", "co.uk",
]


@pytest.fixture(scope="module")
def hosts(tmp_path_factory):
    """hosts.parquet: an `id` column (the row's number) and a `host` column of a few thousand
    names from the benchmark corpus, the names above, and a null at every 17th row."""
    directory = tmp_path_factory.mktemp("scale-out")
    corpus = directory / "corpus.txt"
    subprocess.run([sys.executable, str(ROOT / "bench" / "make_corpus.py"),
                    str(ROOT / "data" / "public_suffix_list.dat"), "-o", str(corpus),
                    "--count", "4000", "--seed", "22"], check=True, capture_output=True)
    names = corpus.read_text(encoding="utf-8").split("\n")[:-1] + EXTRA_NAMES
    names = [None if row % 17 == 5 else name for row, name in enumerate(names)]
    path = directory / "hosts.parquet"
    # Small row groups: every engine then works on several batches or partitions.
    pq.write_table(pa.table({"id": pa.array(range(len(names)), pa.int64()),
                             "host": pa.array(names, pa.string())}), path, row_group_size=700)
    return path, names


def run_recipe(name, arguments, directory):
    """Saves the recipe `name` in `directory` and runs it there with these arguments."""
    code = recipes()[name][1]
    (directory / name).write_text(code, encoding="utf-8")
    completed = subprocess.run([sys.executable, name, *map(str, arguments)], cwd=directory,
                               capture_output=True, text=True, timeout=900)
    assert completed.returncode == 0, completed.stdout + completed.stderr


def assert_owners(path, names):
    """The Parquet file or directory `path` holds each row of hosts.parquet once, with its
    host unchanged and the private suffix of the host as owner."""
    table = pq.read_table(path, columns=["id", "host", "owner"]).sort_by("id")
    assert table.column("id").to_pylist() == list(range(len(names)))
    assert table.column("host").to_pylist() == names
    expected = [None if name is None else pslookup.privatesuffix(name) for name in names]
    got = table.column("owner").to_pylist()
    wrong = [(name, want, answer) for name, want, answer in zip(names, expected, got)
             if answer != want]
    assert not wrong, wrong[:10]


def test_every_recipe_on_the_page_is_run_here():
    assert sorted(recipes()) == sorted(RUNS)


def test_dask_recipe(hosts, wheel, tmp_path):  # noqa: F811
    source, names = hosts
    assert recipes()["dask_owners.py"][0] == ["WHEEL", "hosts.parquet", "OUT_DIR"]
    run_recipe("dask_owners.py", [wheel, source, tmp_path / "owners"], tmp_path)
    assert_owners(tmp_path / "owners", names)


@pytest.mark.skipif(os.environ.get("PSLOOKUP_SCALE") != "1",
                    reason="Spark's start-up takes a minute or more: `make scale` runs this test")
def test_spark_recipe(hosts, tmp_path):
    source, names = hosts
    assert recipes()["spark_owners.py"][0] == ["hosts.parquet", "OUT_DIR"]
    run_recipe("spark_owners.py", [source, tmp_path / "owners"], tmp_path)
    for face in ["dataframe", "sql"]:
        assert_owners(tmp_path / "owners" / face, names)


@pytest.mark.parametrize("name", ["duckdb_owners.py", "polars_owners.py"])
def test_in_process_recipe(name, hosts, tmp_path):
    source, names = hosts
    assert recipes()[name][0] == ["hosts.parquet", "owners.parquet"]
    run_recipe(name, [source, tmp_path / "owners.parquet"], tmp_path)
    assert_owners(tmp_path / "owners.parquet", names)


RUNS = ["dask_owners.py", "spark_owners.py", "duckdb_owners.py", "polars_owners.py"]
