"""The column functions where data frames call them: importing this module adds a
``psl`` namespace to polars expressions and a ``psl`` accessor to pandas Series,
for whichever of the two libraries is installed (neither is needed).

    import pslookup.dataframes  # noqa: F401
    frame.select(pl.col("url").psl.privatesuffix(url=True))
    series.psl.privatesuffix()

Each method is the function of the same name in ``pslookup.columns``, with its
options (``depth`` first for ``subdomain``); nulls stay null.  A categorical
column (polars ``Categorical`` or ``Enum``, pandas ``category``) is answered
once per distinct value and its answers are spread over its rows.
"""

from __future__ import annotations

import importlib
from typing import Any, Callable

from pslookup import columns

__all__: list[str] = []

NAME_PARTS_FIELDS = ("publicsuffix", "privatesuffix", "prefix", "section")


class _Methods:
    """The column functions as methods over the column that `_column` holds; a
    subclass answers them for its library in `_answer`."""

    _column: Any

    def _answer(self, function: Callable[..., Any], kind: str, args: tuple, options: dict) -> Any:
        raise NotImplementedError

    # A method per question of pslookup._functions.COLUMN_QUESTIONS.
    # begin of the part written by generator/stubs.py: methods
    def publicsuffix(self, **options: Any) -> Any:
        """pslookup.columns.publicsuffix over the column."""
        return self._answer(columns.publicsuffix, "text", (), options)

    def privatesuffix(self, **options: Any) -> Any:
        """pslookup.columns.privatesuffix over the column."""
        return self._answer(columns.privatesuffix, "text", (), options)

    def is_public(self, **options: Any) -> Any:
        """pslookup.columns.is_public over the column."""
        return self._answer(columns.is_public, "boolean", (), options)

    def is_private(self, **options: Any) -> Any:
        """pslookup.columns.is_private over the column."""
        return self._answer(columns.is_private, "boolean", (), options)

    def privateparts(self, **options: Any) -> Any:
        """pslookup.columns.privateparts over the column."""
        return self._answer(columns.privateparts, "parts", (), options)

    def subdomain(self, depth: int, **options: Any) -> Any:
        """pslookup.columns.subdomain over the column."""
        return self._answer(columns.subdomain, "text", (depth,), options)

    def nameparts(self, **options: Any) -> Any:
        """pslookup.columns.nameparts over the column."""
        return self._answer(columns.nameparts, "name_parts", (), options)

    def urlhost(self, **options: Any) -> Any:
        """pslookup.columns.urlhost over the column."""
        return self._answer(columns.urlhost, "host", (), options)
    # end of the part written by generator/stubs.py


def _optional(name: str) -> Any:
    """The module `name`, or None where it is not installed."""
    try:
        return importlib.import_module(name)
    except ImportError:
        return None


pl = _optional("polars")

if pl is not None:
    POLARS_TYPES = {
        "text": pl.String, "boolean": pl.Boolean, "parts": pl.List(pl.String),
        "name_parts": pl.Struct({field: pl.String for field in NAME_PARTS_FIELDS}),
        "host": pl.Struct({"host": pl.String, "is_address": pl.Boolean}),
    }

    def _polars_series(series: Any, function: Callable[..., Any], args: tuple, options: dict) -> Any:
        """The answers to one polars Series, as a Series."""
        if isinstance(series.dtype, (pl.Categorical, pl.Enum)):
            names = series.cast(pl.String)
            distinct = names.unique().drop_nulls()
            answers = _polars_series(distinct, function, args, options)
            # Each row's position among the distinct names (null for a null row).
            positions = names.replace_strict(distinct, pl.Series(range(len(distinct)), dtype=pl.UInt32),
                                             default=None, return_dtype=pl.UInt32)
            return answers.gather(positions)
        return pl.Series(series.name, function(series, *args, **options))

    @pl.api.register_expr_namespace("psl")
    class PolarsNamespace(_Methods):
        """pl.col(...).psl: the column functions of pslookup.columns."""

        def __init__(self, expr: Any) -> None:
            self._column = expr

        def _answer(self, function: Callable[..., Any], kind: str, args: tuple, options: dict) -> Any:
            return self._column.map_batches(
                lambda series: _polars_series(series, function, args, options),
                return_dtype=POLARS_TYPES[kind])

pd = _optional("pandas")

if pd is not None:
    def _pandas_answer(series: Any, function: Callable[..., Any], args: tuple, options: dict) -> Any:
        """The answers to a pandas Series, as a Series with its index."""
        if isinstance(series.dtype, pd.CategoricalDtype):
            answers = _pandas_answer(pd.Series(series.cat.categories), function, args, options)
            codes = series.cat.codes.to_numpy()
            values = answers.to_numpy(dtype=object)
            # Code -1 is a missing value.
            spread = [None if code < 0 else values[code] for code in codes.tolist()]
            return pd.Series(spread, index=series.index, name=series.name, dtype=object)
        pa = _optional("pyarrow")
        if pa is not None:
            # Through Arrow: a Series that is an Arrow stream as it is (pandas 3),
            # another converted; the answers as an Arrow-backed Series.
            if hasattr(type(series), "__arrow_c_stream__"):
                answers = pa.chunked_array(function(series, *args, **options))
            else:
                answers = pa.array(function(pa.array(series, from_pandas=True), *args, **options))
            return pd.Series(answers.to_pandas(types_mapper=pd.ArrowDtype).array, index=series.index,
                             name=series.name)
        answers = function(series.tolist(), *args, **options)
        return pd.Series(answers, index=series.index, name=series.name, dtype=object)

    @pd.api.extensions.register_series_accessor("psl")
    class PandasAccessor(_Methods):
        """Series.psl: the column functions of pslookup.columns."""

        def __init__(self, series: Any) -> None:
            self._column = series

        def _answer(self, function: Callable[..., Any], kind: str, args: tuple, options: dict) -> Any:
            return _pandas_answer(self._column, function, args, options)
