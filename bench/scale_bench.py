"""Names per second of the scale-out recipes (docs/scale-out.md) on Spark, Dask, DuckDB and polars.

Usage: scale_bench.py --list LIST --count N --work DIR -o OUT.json [--markdown OUT.md]

Over one generated Parquet data set of N names (1,000,000 names of the benchmark corpus of
make_corpus.py, repeated in order up to N, with a null at every 50th row, in 20 files), each
engine runs the same query three or four ways:

  builtin    a built-in string function (lower case) in place of the lookup: the engine's own
             cost of reading the column and carrying a text answer
  no-op      (Spark) mapInArrow with a function that returns the names as their own answers:
             the cost of Spark's Arrow bridge to Python alone, the floor of any Python path
  per name   the per-name function, pslookup.privatesuffix, as a user-defined function of the
             engine (nulls skipped, since the function takes no None)
  columns    the recipe's own function from docs/scale-out.md, on pslookup.columns
  SQL face   (Spark) the recipe's vectorised SQL function

Spark runs in local[2] and local[1], Dask on a LocalCluster of 2 and of 1 worker processes (one
thread each), DuckDB with 2 threads and 1 (its Arrow function is called from its threads);
polars runs in one process.  Every job aggregates its answer column to (count of answers, total
characters), which no engine can answer without computing every answer; the lookups of every
engine must give the same pair, or the benchmark fails.  Spark and Dask jobs of the builtin and
columns kinds run twice and keep the faster run.
"""

import argparse
import json
import os
import subprocess
import sys
import time
from pathlib import Path

import pyarrow as pa
import pyarrow.parquet as pq

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tools"))
from scale_recipes import recipe_namespace  # noqa: E402

FILES = 20
NOT_LOOKUPS = {"builtin", "no-op"}  # paths that answer something else
DISTINCT = 1_000_000
NULL_EVERY = 50


def make_data(list_path, count, work):
    """The directory of Parquet files holding `count` names, made once per count."""
    directory = work / "hosts-{}".format(count)
    if (directory / "complete").is_file():
        return directory
    distinct = min(count, DISTINCT)
    corpus = work / "corpus-{}.txt".format(distinct)
    if not corpus.is_file():
        subprocess.run([sys.executable, str(ROOT / "bench" / "make_corpus.py"), str(list_path),
                        "-o", str(corpus), "--count", str(distinct), "--seed", "22"], check=True)
    names = corpus.read_text(encoding="utf-8").split("\n")[:distinct]
    directory.mkdir(parents=True, exist_ok=True)
    per_file = -(-count // FILES)
    for first in range(0, count, per_file):
        rows = range(first, min(first + per_file, count))
        hosts = pa.array([None if row % NULL_EVERY == 0 else names[row % distinct] for row in rows],
                         pa.string())
        pq.write_table(pa.table({"id": pa.array(rows, pa.int64()), "host": hosts}),
                       directory / "part-{:02}.parquet".format(first // per_file))
    (directory / "complete").touch()
    return directory


class Results:
    """The timed runs, and the answer totals that the lookups must agree on."""

    def __init__(self, count):
        self.count = count
        self.rows = []
        self.totals = {}

    def run(self, engine, path, workers, job, repeat=1):
        best = None
        for _ in range(repeat):
            start = time.perf_counter()
            totals = tuple(int(value or 0) for value in job())
            seconds = time.perf_counter() - start
            best = seconds if best is None else min(best, seconds)
        if path not in NOT_LOOKUPS:
            self.totals["{} {} x{}".format(engine, path, workers)] = totals
        self.rows.append({"engine": engine, "path": path, "workers": workers,
                          "seconds": best, "names_per_second": self.count / best})
        print("{:8} {:9} x{}  {:7.2f} s  {:>12,.0f} names/s  answers {}".format(
            engine, path, workers, best, self.count / best, totals), flush=True)

    def seconds(self, engine, path, workers):
        """The fastest run of this kind."""
        return min(row["seconds"] for row in self.rows
                   if (row["engine"], row["path"], row["workers"]) == (engine, path, workers))


def per_name(host):
    import pslookup

    return None if host is None else pslookup.privatesuffix(host)


def arrow_no_op(batches):
    """Each record batch with its names as their own answers."""
    for batch in batches:
        yield batch.append_column("owner", batch.column("host"))


def bench_spark(source, results):
    from pyspark.sql import SparkSession
    from pyspark.sql import functions as F
    from pyspark.sql.types import StringType, StructField, StructType

    recipe = recipe_namespace("spark_owners.py")  # sets PYSPARK_PYTHON to this interpreter
    for workers in (2, 1):
        spark = (SparkSession.builder.master("local[{}]".format(workers)).appName("scale")
                 .config("spark.ui.enabled", "false").config("spark.ui.showConsoleProgress", "false")
                 .getOrCreate())
        spark.sparkContext.setLogLevel("ERROR")
        try:
            frame = spark.read.parquet(str(source)).select("host")
            schema = StructType([*frame.schema.fields, StructField("owner", StringType())])

            def totals(answers):
                return answers.select(F.count("owner"), F.sum(F.length("owner"))).first()

            builtin = lambda: totals(frame.withColumn("owner", F.lower("host")))  # noqa: E731
            columns = lambda: totals(frame.mapInArrow(recipe["with_owners"], schema))  # noqa: E731
            # The first jobs pay for the JVM's warm-up and the Python workers' start.
            sample = frame.limit(10_000)
            totals(sample.withColumn("owner", F.lower("host")))
            totals(sample.mapInArrow(recipe["with_owners"], schema))
            for _ in range(2):
                results.run("spark", "builtin", workers, builtin)
                results.run("spark", "columns", workers, columns)
            if workers == 2:
                for _ in range(2):
                    results.run("spark", "no-op", workers,
                                lambda: totals(frame.mapInArrow(arrow_no_op, schema)))
                results.run("spark", "SQL face", workers, lambda: totals(
                    frame.withColumn("owner", recipe["privatesuffix"]("host"))))
                per_name_udf = F.udf(per_name, StringType())
                results.run("spark", "per name", workers, lambda: totals(
                    frame.withColumn("owner", per_name_udf("host"))))
        finally:
            spark.stop()


def bench_dask(source, results):
    import dask.dataframe as dd
    import pandas as pd
    from distributed import Client, LocalCluster

    recipe = recipe_namespace("dask_owners.py")
    for workers in (2, 1):
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster):
            frame = dd.read_parquet(str(source))
            meta = frame._meta.assign(owner=pd.Series([], dtype=frame["host"].dtype))

            def totals(owners):
                return dd.compute(owners.count(), owners.str.len().sum())

            builtin = lambda: totals(frame["host"].str.lower())  # noqa: E731
            columns = lambda: totals(  # noqa: E731
                frame.map_partitions(recipe["with_owners"], meta=meta)["owner"])
            # Each worker imports pandas, pyarrow and pslookup once.
            totals(frame.partitions[:workers].map_partitions(recipe["with_owners"], meta=meta)["owner"])
            for _ in range(2):
                results.run("dask", "builtin", workers, builtin)
                results.run("dask", "columns", workers, columns)
            results.run("dask", "per name", workers, lambda: totals(frame["host"].map(
                per_name, na_action="ignore", meta=("host", frame["host"].dtype))))


def bench_duckdb(source, results):
    import duckdb

    recipe = recipe_namespace("duckdb_owners.py")
    files = str(source / "*.parquet")
    for workers in (2, 1):
        with duckdb.connect(config={"threads": workers}) as connection:
            connection.create_function("privatesuffix", recipe["privatesuffix"], ["VARCHAR"],
                                       "VARCHAR", type="arrow", null_handling="special",
                                       side_effects=False)
            connection.create_function("privatesuffix_per_name", per_name, ["VARCHAR"],
                                       "VARCHAR", null_handling="special", side_effects=False)

            def totals(expression):
                return connection.execute(
                    "SELECT count(owner), sum(length(owner)) FROM "
                    "(SELECT {} AS owner FROM read_parquet(?))".format(expression),
                    [files]).fetchone()

            results.run("duckdb", "builtin", workers, lambda: totals("lower(host)"))
            results.run("duckdb", "columns", workers, lambda: totals("privatesuffix(host)"))
            if workers == 2:
                results.run("duckdb", "per name", workers,
                            lambda: totals("privatesuffix_per_name(host)"))


def bench_polars(source, results):
    import polars as pl
    import pslookup

    recipe = recipe_namespace("polars_owners.py")
    frame = pl.scan_parquet(str(source / "*.parquet"))

    def totals(owners):
        return frame.select(owners.count().alias("answers"),
                            owners.str.len_chars().sum().alias("characters")).collect().row(0)

    host = pl.col("host")
    results.run("polars", "builtin", 1, lambda: totals(host.str.to_lowercase()))
    results.run("polars", "columns", 1, lambda: totals(
        host.map_batches(recipe["privatesuffix"], return_dtype=pl.String)))
    results.run("polars", "per name", 1, lambda: totals(
        host.map_elements(pslookup.privatesuffix, return_dtype=pl.String)))


ENGINES = {"spark": bench_spark, "dask": bench_dask, "duckdb": bench_duckdb,
           "polars": bench_polars}


def markdown(results):
    lines = ["| engine | path | workers | s | names/s |", "|---|---|---:|---:|---:|"]
    for row in results.rows:
        lines.append("| {engine} | {path} | {workers} | {seconds:.2f} | {names_per_second:,.0f} |"
                     .format(**row))
    spark = results.seconds("spark", "columns", 2) / results.seconds("spark", "builtin", 2)
    dask = results.seconds("dask", "columns", 1) / results.seconds("dask", "columns", 2)
    bridge = results.seconds("spark", "no-op", 2) / results.seconds("spark", "builtin", 2)
    lines += ["", "Spark local[2], columns (mapInArrow) / builtin time: {:.2f}".format(spark),
              "Spark local[2], no-op mapInArrow / builtin time: {:.2f}".format(bridge),
              "Dask, columns, 2 workers / 1 worker names per second: {:.2f}".format(dask)]
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--list", required=True)
    parser.add_argument("--count", type=int, default=10_000_000)
    parser.add_argument("--work", required=True)
    parser.add_argument("-o", "--output", required=True)
    parser.add_argument("--markdown")
    parser.add_argument("--engines", default=",".join(ENGINES))
    arguments = parser.parse_args()
    work = Path(arguments.work)
    work.mkdir(parents=True, exist_ok=True)
    source = make_data(arguments.list, arguments.count, work)
    results = Results(arguments.count)
    # Worker counts mean little on a machine that other work keeps busy: the load
    # average is reported beside the figures.
    load = [os.getloadavg()[0]]
    print("{:,} names in {}, {} CPUs, load average {:.1f}".format(
        arguments.count, source, os.cpu_count(), load[0]), flush=True)
    for engine in arguments.engines.split(","):
        ENGINES[engine](source, results)
        load.append(os.getloadavg()[0])
    Path(arguments.output).write_text(json.dumps(
        {"count": arguments.count, "cpus": os.cpu_count(), "load_average": load,
         "rows": results.rows, "totals": results.totals}, indent=1))
    if set(ENGINES) <= set(arguments.engines.split(",")):
        table = markdown(results) + "\n{:,} names, {} CPUs, load average (1 min) {}\n".format(
            arguments.count, os.cpu_count(), " to ".join(
                "{:.1f}".format(value) for value in (min(load), max(load))))
        print(table)
        if arguments.markdown:
            Path(arguments.markdown).write_text(table, encoding="utf-8")
    disagreeing = set(results.totals.values())
    if len(disagreeing) != 1:
        sys.exit("scale_bench: the lookups disagree: {}".format(results.totals))


if __name__ == "__main__":
    main()
