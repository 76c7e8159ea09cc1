"""The binding fuzzer: replays the regression cases, then checks seeded call shapes of the
binding layer of pslookup._lookup against a model of the binding until the time runs out
(testing/binding_shapes.py makes, models and checks the shapes).

    python fuzz/binding/fuzzer.py --seconds 600 --seed 1 [--failures DIR]
    python fuzz/binding/fuzzer.py --replay    # the regression cases only
"""

import argparse
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "testing"))

from binding_shapes import check, regression_shapes, run  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--failures", default="build/binding-fuzz/failures",
                        help="where failing shapes are written")
    parser.add_argument("--replay", action="store_true", help="replay the regression cases only")
    arguments = parser.parse_args()
    import pslookup._lookup as lookup

    problems = 0
    for name, shape in regression_shapes():
        problem = check(lookup, shape)
        if problem:
            print("regression {}: {}".format(name, problem))
            problems += 1
    if not arguments.replay:
        calls, found = run(lookup, arguments.seed, seconds=arguments.seconds,
                           failures=arguments.failures)
        for shape, problem, where in found[:20]:
            print("{}: {}".format(where, problem))
        problems += len(found)
        print("binding fuzzer: seed {}, {} calls in {:.0f} s, {} failures".format(
            arguments.seed, calls, arguments.seconds, len(found)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
