"""The column functions as DuckDB functions: ``register(con)`` adds every function
of ``pslookup.columns`` (``publicsuffix``, ``privatesuffix``, ``is_public``,
``is_private``, ``privateparts``, ``subdomain``, ``nameparts`` and ``urlhost``)
to a DuckDB connection, each answering a whole vector of names at once through Arrow.

    import duckdb, pslookup.duckdb
    con = duckdb.connect()
    pslookup.duckdb.register(con)
    con.sql("SELECT privatesuffix(host) FROM logs")

A NULL name gives NULL for every function (the predicates included); a name
without an answer gives NULL for the text functions and false for the
predicates, as ``pslookup.columns`` does.  Needs DuckDB and pyarrow, which the
package itself does not.
"""

from __future__ import annotations

from typing import Any, Callable

from pslookup import columns
from pslookup._functions import COLUMN_QUESTIONS, TEXT_OPTIONS, Answer

__all__ = ["register"]

# The SQL type of the answers, for each kind of answer.
SQL_TYPES = {
    Answer.TEXT: "VARCHAR",
    Answer.FLAG: "BOOLEAN",
    Answer.PARTS: "VARCHAR[]",
    Answer.NAMEPARTS: "STRUCT(publicsuffix VARCHAR, privatesuffix VARCHAR, prefix VARCHAR, section VARCHAR)",
    Answer.HOST: "STRUCT(host VARCHAR, is_address BOOLEAN)",
}
# The options of the column functions that some of them do not take.
OPTIONAL = {name for name, _ in TEXT_OPTIONS} | {"url", "psl"}


def _array(answers: Any) -> Any:
    """The answers to an Arrow array or chunked array, as one pyarrow Array."""
    import pyarrow as pa  # type: ignore[import-untyped,unused-ignore]

    if hasattr(answers, "__arrow_c_array__"):
        return pa.array(answers)
    return pa.chunked_array(answers).combine_chunks()


def _name_function(function: Callable[..., Any], threads: int, options: dict) -> Callable[[Any], Any]:
    """A function of one Arrow array of names (DuckDB counts its parameters)."""
    return lambda names: _array(function(names, threads=threads, **options))


def _depth_function(function: Callable[..., Any], threads: int,
                    options: dict) -> Callable[[Any, Any], Any]:
    """subdomain over Arrow arrays of names and depths: one call over the whole
    vector for each distinct depth in it."""
    import pyarrow as pa  # type: ignore[import-untyped,unused-ignore]
    import pyarrow.compute as pc  # type: ignore[import-untyped,unused-ignore]

    def answer(names: Any, depths: Any) -> Any:
        answers = pa.nulls(len(names), pa.large_string())
        for depth in pc.unique(depths).drop_null().to_pylist():
            found = _array(function(names, depth, threads=threads, **options)).cast(pa.large_string())
            answers = pc.if_else(pc.equal(depths, depth), found, answers)
        return answers
    return answer


def register(con: Any, *, prefix: str = "", threads: int = 1, **options: Any) -> None:
    """Adds the functions to the DuckDB connection `con`, named `prefix` and the
    function's name.  `options` (accept_unknown, icann_only, keep_case, url, psl) and
    `threads` are passed to every function that takes them; ``urlhost`` takes
    only `threads`."""
    import duckdb

    sql_type = getattr(duckdb, "sqltype", None) or duckdb.type
    for question in COLUMN_QUESTIONS:
        function = getattr(columns, question.name)
        taken = {name for name, _ in question.options} | ({"url"} if question.takes_url else set())
        taken |= {"psl"} if question.takes_list else set()
        given = {name: value for name, value in options.items() if name in taken or name not in OPTIONAL}
        udf: Callable[..., Any]
        if question.positional == ("depth",):
            udf = _depth_function(function, threads, given)
            parameters = [sql_type("VARCHAR"), sql_type("BIGINT")]
        else:
            udf = _name_function(function, threads, given)
            parameters = [sql_type("VARCHAR")]
        con.create_function(prefix + question.name, udf, parameters, sql_type(SQL_TYPES[question.answer]),
                            type="arrow", null_handling="special")
