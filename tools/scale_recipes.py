"""The recipes of docs/scale-out.md, read from the page: the test runs them as they stand, the
benchmark times the functions they define.

A recipe is a fenced Python block whose first line is
"# NAME.py -- run: python NAME.py ARGUMENTS"."""

import re
import runpy
import tempfile
from pathlib import Path

PAGE = Path(__file__).resolve().parents[1] / "docs" / "scale-out.md"

_RECIPE = re.compile(r"^```python\n(# (\w+\.py) -- run: python \2 ([^\n]*)\n.*?)^```$",
                     re.MULTILINE | re.DOTALL)


def recipes(page=PAGE):
    """Each recipe of the page by file name: its arguments as the page writes them, its code."""
    return {name: (arguments.split(), code)
            for code, name, arguments in _RECIPE.findall(Path(page).read_text(encoding="utf-8"))}


def recipe_namespace(name, page=PAGE):
    """The names that the recipe `name` defines, from running it as a module (its main part,
    under `if __name__ == "__main__"`, does not run)."""
    with tempfile.TemporaryDirectory() as directory:
        path = Path(directory) / name
        path.write_text(recipes(page)[name][1], encoding="utf-8")
        return runpy.run_path(str(path), run_name=name[:-len(".py")])
