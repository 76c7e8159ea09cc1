"""The binding layer under calls and process events that a plain caller never makes: keyword
names that are distinct objects with equal text, threads that the interpreter ends at exit
while they are inside a call, a fork while another thread is inside a once-per-process step,
a second fault inside the making of the InternalFault class, and caller code that drops the
last reference to the domain while the call reads its text.  Exits, forks and hangs run in
a fresh interpreter with a timeout."""

import functools
import gc
import importlib.util
import signal
import subprocess
import sys
import textwrap

import pytest

import faulty_build
from binding_shapes import SameText  # a keyword name equal only to itself
from conftest import IS_PYPY

TIMEOUT = 60


def run_installed(script, timeout=TIMEOUT):
    """Runs `script` in a fresh interpreter that has the installed module as `lookup`."""
    source = "import pslookup._lookup as lookup\n" + script
    return subprocess.run([sys.executable, "-c", source], capture_output=True, text=True,
                          timeout=timeout)


def twice(name):
    return {SameText(name): True, SameText(name): False}


# (call, message): the second of two keywords with one text names the parameter it meets filled.
EQUAL_KEYWORD_NAMES = [
    (lambda m: m.is_public("com", **twice("icann_only")),
     "is_public() got multiple values for argument 'icann_only'"),
    (lambda m: m.is_private("com", **twice("accept_unknown")),
     "is_private() got multiple values for argument 'accept_unknown'"),
    (lambda m: m.privateparts("a.com", **twice("keep_case")),
     "privateparts() got multiple values for argument 'keep_case'"),
    (lambda m: m.subdomain("a.b.com", 1, **twice("keep_case")),
     "subdomain() got multiple values for argument 'keep_case'"),
    (lambda m: m.publicsuffix(**{SameText("domain"): "a.com", SameText("domain"): "b.com"}),
     "publicsuffix() got multiple values for argument 'domain'"),
    (lambda m: m.subdomain("a.b.com", **{SameText("depth"): 1, SameText("depth"): 2}),
     "subdomain() got multiple values for argument 'depth'"),
]


@pytest.mark.parametrize("call, message", EQUAL_KEYWORD_NAMES)
def test_keyword_names_with_equal_text_bind_one_parameter_once(lookup, call, message):
    with pytest.raises(TypeError) as caught:
        call(lookup)
    if IS_PYPY:
        # PyPy turns the second name away itself, before the call reaches the module.
        parameter = message.split("'")[-2]
        assert "got multiple values for keyword argument '{}'".format(parameter) in str(caught.value)
    else:
        assert caught.type is TypeError and caught.value.args == (message,)


def test_domain_released_by_caller_code_stays_readable(lookup):
    # functools.partial (in C on CPython) passes its stored arguments without holding a
    # reference of its own for the call, and its __setstate__ drops them; the freed text
    # is then overwritten by strings of the same size.
    kept = []
    call = functools.partial(lookup.subdomain, "".join(["a.b.", "example", ".com"]))

    class Depth:
        def __index__(self):
            call.__setstate__((lookup.subdomain, (), None, None))
            kept.extend("".join(["x.y.", "example", ".org"]) for _ in range(1000))
            return 1

    for _ in range(3):
        assert call(Depth()) == "b.example.com"
        call.__setstate__((lookup.subdomain, ("".join(["a.b.", "example", ".com"]),), None, None))


@pytest.mark.skipif(IS_PYPY, reason="PyPy's collector does not run callbacks inside an allocation")
def test_domain_of_a_plain_call_stays_readable_through_a_collection(lookup):
    # A plain call (an exact str, no keyword) holds no reference to the domain: its answer
    # must not read the caller's text once an object is made.  privateparts' tuple can start
    # a collection (at once on CPython 3.11 and earlier), whose callback here drops the
    # caller's last reference to the domain and fills the freed memory with other names.
    kept = []
    call = functools.partial(lookup.privateparts, "".join(["a.b.", "example", ".com"]))
    armed = []

    def drop(phase, info):
        if phase == "start" and armed:
            armed.clear()
            call.__setstate__((lookup.privateparts, (), None, None))
            kept.extend("".join(["x.y.", "example", ".org"]) for _ in range(1000))

    threshold = gc.get_threshold()
    gc.callbacks.append(drop)
    try:
        for _ in range(3):
            # Tuples of the answer's size, kept, so that it is not one from the free list.
            held = [(index, index, index) for index in range(10_000)]
            gc.set_threshold(1)
            armed.append(True)
            answer = call()
            gc.set_threshold(*threshold)
            assert answer == ("a", "b", "example.com")
            del held
            call.__setstate__((lookup.privateparts, ("".join(["a.b.", "example", ".com"]),), None, None))
    finally:
        gc.callbacks.remove(drop)
        gc.set_threshold(*threshold)


# Garbage whose __del__ sleeps: the collection at the end of the interpreter's exit, after it
# has begun to end daemon threads, finds it, so the process lives on while they are unwound.
LINGERING_EXIT = """
    import gc, time

    class Lingering:
        def __del__(self, sleep=time.sleep):
            sleep(0.3)

    gc.disable()
    lingering = Lingering()
    lingering.cycle = lingering
    del lingering
"""

MAKE_A_SUBINTERPRETER = """
    import {0} as subinterpreters
    subinterpreters.destroy(subinterpreters.create())
"""

SUBINTERPRETERS = next((name for name in ("_interpreters", "_xxsubinterpreters")
                        if importlib.util.find_spec(name) is not None), None)

# Daemon threads whose depth raises Noted, so that the call adds a note to it: the
# script sets Noted.add_note, then start_threads(count) returns once each is inside it.
CONVERSION_NOTED = """
    import threading, time
    inside = threading.Semaphore(0)

    class Noted(Exception):
        pass

    class Depth:
        def __index__(self):
            raise Noted("no depth")

    def start_threads(count):
        for _ in range(count):
            threading.Thread(target=lambda: lookup.subdomain("a.b.example.com", Depth()),
                             daemon=True).start()
        for _ in range(count):
            inside.acquire()
"""


# Daemon threads that are inside a call when the interpreter exits.  CPython up to 3.13 ends
# them with a forced unwind through the module's frames, without the interpreter lock; from
# 3.14 on they hang where they wait for the lock, and PyPy leaves them be.  The unwind must
# pass every frame (a frame that cannot be left ends the process) and touch no object on its
# way (the lock is another thread's, or nobody's); a thread that hangs must not keep the
# process from ending.
DAEMON_INSIDE_A_CALL = {
    "blocked in __index__": """
        import threading, time
        inside = threading.Event()

        class Depth:
            def __index__(self):
                inside.set()
                while True:
                    time.sleep(0.001)

        threading.Thread(target=lambda: lookup.subdomain("a.b.example.com", Depth()),
                         daemon=True).start()
        inside.wait()
    """,
    "collecting slow garbage": """
        import threading, time

        class Slow:
            def __del__(self):
                # Only the daemon threads linger.  A collection that the main thread
                # runs finalizes at once: it would otherwise get the lock back once per
                # switch interval, one object at a time, while they make garbage faster.
                if threading.current_thread() is not threading.main_thread():
                    time.sleep(0.001)

        def lookups():
            # The result tuple is too long for the interpreter's free list, so making it
            # can start a collection.
            name = "a." * 30 + "example.com"
            while True:
                garbage = Slow()
                garbage.cycle = garbage
                del garbage
                lookup.privateparts(name)

        for _ in range(2):
            threading.Thread(target=lookups, daemon=True).start()
        time.sleep(0.2)
    """,
    # The call lets go of what add_note returned, whose __del__ then blocks: caller code
    # that runs while the module lets go of an object.
    "blocked in the __del__ of add_note's answer": textwrap.dedent(CONVERSION_NOTED) + textwrap.dedent("""
        class Blocking:
            def __del__(self):
                inside.release()
                while True:
                    time.sleep(0.001)

        Noted.add_note = lambda self, note: Blocking()
        start_threads(1)
    """),
    # Parked while the call holds the exception, add_note and its arguments.
    "parked in add_note": textwrap.dedent(CONVERSION_NOTED) + textwrap.dedent("""
        def add_note(self, note):
            inside.release()
            while True:
                time.sleep(0.001)

        Noted.add_note = add_note
        start_threads(8)
    """),
}


@pytest.mark.parametrize("scenario", sorted(DAEMON_INSIDE_A_CALL))
@pytest.mark.parametrize("subinterpreter", [False, True],
                         ids=["one-interpreter", "after-a-subinterpreter"])
def test_exit_with_daemon_threads_inside_calls_is_clean(scenario, subinterpreter):
    if IS_PYPY and "__del__" in scenario:
        pytest.skip("PyPy runs __del__ when its collector finds the object, not when it is let go")
    # Once a subinterpreter has been made, CPython's PyGILState_Check answers 1 on any thread.
    script = textwrap.dedent(DAEMON_INSIDE_A_CALL[scenario])
    if subinterpreter:
        if SUBINTERPRETERS is None:
            pytest.skip("this interpreter makes no subinterpreters")
        script = textwrap.dedent(MAKE_A_SUBINTERPRETER).format(SUBINTERPRETERS) + script
    for _ in range(4):
        completed = run_installed(script + textwrap.dedent(LINGERING_EXIT) + "print('done')\n")
        assert (completed.returncode, completed.stdout) == (0, "done\n"), completed.stderr
        assert "terminate" not in completed.stderr


# A collector callback that runs inside the making of the InternalFault class, on CPython
# before 3.12, where an allocation inside the C API can start a collection.  Needs the faulty
# build.
GC_INSIDE_THE_CLASS_STEP = """
    import gc, os, sys, threading, time
    import _lookup

    def fault(arm=False):
        if arm:
            armed[0] = True
        try:
            _lookup.publicsuffix("x.fault")
        except BaseException as error:
            return type(error).__name__
        return "no fault"

    # A plain flag, not a threading.Event: with the threshold at 1 a collection can
    # start inside Event.set, and the callback's Event.clear would wait for the lock
    # that set holds (it does on CPython 3.9.2).
    armed = [False]

    def inside_the_step(phase, info):
        if armed[0]:
            armed[0] = False
            {action}

    if hasattr(gc, "callbacks"):
        gc.callbacks.append(inside_the_step)
        gc.set_threshold(1)
"""


def test_fork_while_another_thread_is_inside_the_class_step(faulty):
    # The other thread holds the step while it sleeps in a collector callback; the child's
    # first fault needs the same step.
    script = textwrap.dedent(GC_INSIDE_THE_CLASS_STEP).format(
        action="inside.set(); time.sleep(1)") + textwrap.dedent("""
        inside = threading.Event()
        worker = threading.Thread(target=fault, args=(True,))
        worker.start()
        inside.wait(5 if hasattr(gc, "callbacks") else 0)
        pid = os.fork()
        if pid == 0:
            os._exit(0 if fault() == "InternalFault" else 1)
        deadline = time.monotonic() + 20
        while not os.waitpid(pid, os.WNOHANG)[0]:
            if time.monotonic() > deadline:
                os.kill(pid, 9)
                sys.exit("the child hung")
            time.sleep(0.01)
        worker.join()
        print("done")
    """)
    completed = faulty_build.run(faulty, script)
    assert (completed.returncode, completed.stdout) == (0, "done\n"), completed.stderr


def test_fault_inside_the_making_of_the_fault_class_never_hangs(faulty):
    script = textwrap.dedent(GC_INSIDE_THE_CLASS_STEP).format(action="fault()") + textwrap.dedent("""
        print(fault(arm=True))
    """)
    completed = faulty_build.run(faulty, script)
    if IS_PYPY or sys.version_info >= (3, 12):
        # No collector callbacks on PyPy, and from CPython 3.12 on a collection waits for
        # the evaluation loop: the class is made without running Python code.
        assert (completed.returncode, completed.stdout) == (0, "InternalFault\n"), completed.stderr
    else:
        # A second fault while the first is reported: the callback's fault needs the class
        # that the first is making.
        assert completed.returncode == -signal.SIGABRT, completed.stderr
        assert "escaped across the boundary" in completed.stderr
        assert "a once-per-process object was needed while this thread made it" in completed.stderr
