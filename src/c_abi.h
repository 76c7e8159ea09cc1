/* A C interface to the lookup core, for callers that reach native code through a
 * foreign function interface instead of the Python C API (PyPy's cffi, whose
 * calls its JIT compiles inline).  No Python object crosses it: a name goes in as
 * its UTF-8 bytes and their count, an answer comes back as positions in the
 * caller's text or as text written into a buffer the caller owns.
 *
 * The declarations between the two marker lines are also the cffi declarations
 * that generator/c_abi_module.py compiles into python/pslookup/_c_abi.py; they
 * use only what cffi's parser reads (no macros, no comments).
 */
#ifndef PSLOOKUP_C_ABI_H
#define PSLOOKUP_C_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Questions, in the order of _lookup's __all__: 0 publicsuffix, 1 privatesuffix,
 * 2 is_public, 3 is_private, 4 privateparts, 5 subdomain.
 * Options, a bit each: 1 accept_unknown, 2 icann_only, 4 keep_case; for columns
 * also 8: each row is a URL, and the question is about its host.
 *
 * pslookup_c_text answers questions 0, 1, 4 and 5 about the `size` bytes at
 * `domain` (valid UTF-8, fewer than 2^30 bytes) and returns
 *   -1  no answer (None);
 *   -2  no answer here: ask pslookup._lookup (an internal fault, or a text too
 *       long for the positions);
 *   r <= -3: the answer is in a lower-cased copy of -3 - r bytes, more than
 *       `capacity`: ask again with that much room;
 *   r >= 0 with bits 60 and 62 clear: the answer is the caller's text from
 *       byte r & 0x3FFFFFFF to byte (r >> 30) & 0x3FFFFFFF;
 *   r >= 0 with bit 60 set: the same bytes of the caller's text, all ASCII,
 *       lower-cased (ASCII letters only);
 *   r >= 0 with bit 62 set: the first r & 0x3FFFFFFF bytes of `out` hold the
 *       lower-cased name, and the answer is that text from byte
 *       (r >> 30) & 0x3FFFFFFF to its end.
 * For privateparts the answer is the private suffix, and the text in front of it
 * (less the dot between) holds the subdomain labels.
 *
 * pslookup_c_flag answers questions 2 and 3: 1 true, 0 false, -2 as above.
 *
 * pslookup_c_lines answers each line of the `size` bytes at `text` as
 * pslookup.columns does for bytes (on up to `threads` threads): the answer lines
 * are the `text_size` bytes at `text` of `answers`, which the caller gives back
 * to pslookup_c_release when it has read them.  It returns 0, or -2 for an
 * internal fault or a failed allocation (nothing to release then).
 *
 * pslookup_c_command_lines answers the lines of the `size` bytes at `text` as
 * the pslookup command does for plain names (`json` 1: its JSON form), as far as
 * a line that needs more than a lookup and while the output fits in `capacity`
 * bytes; it writes the output to `out`, and the four counts to `counts`: bytes
 * written, bytes of input consumed, room needed by the next line when none was
 * answered (else 0), and the end of the line it stopped before (else 0).  `hosts`
 * reads the lines' URLs: one of pslookup_c_hosts_new, which the caller keeps from
 * call to call (one thread at a time) and gives back to pslookup_c_hosts_free, or
 * NULL for a reader of this call.  pslookup_c_hosts_new returns NULL when out of
 * memory.
 *
 * pslookup_c_write writes the `size` bytes at `data` to file descriptor `fd`,
 * with as many write calls as that takes (again after a signal), and returns 0,
 * or the errno of the call that failed.  PyPy's files copy what they are given
 * into memory that its collector does not count, so a loop that writes large
 * pieces and makes few objects grows without bound; this writes from the
 * caller's buffer as it stands.
 */
/* cffi declarations begin */
typedef struct {
    const char* text;
    size_t text_size;
    void* owner;
} pslookup_c_answers;
typedef struct pslookup_c_hosts pslookup_c_hosts;
int pslookup_c_flag(int question, const char* domain, size_t size, unsigned options);
int64_t pslookup_c_text(int question, const char* domain, size_t size, unsigned options, uint64_t depth,
                        char* out, size_t capacity);
int pslookup_c_lines(int question, unsigned options, uint64_t depth, unsigned threads, const char* text,
                     size_t size, pslookup_c_answers* answers);
int pslookup_c_command_lines(int question, unsigned options, uint64_t depth, const char* text, size_t size,
                             int json, char* out, size_t capacity, size_t* counts, pslookup_c_hosts* hosts);
pslookup_c_hosts* pslookup_c_hosts_new(void);
void pslookup_c_hosts_free(pslookup_c_hosts* hosts);
void pslookup_c_release(pslookup_c_answers* answers);
int pslookup_c_write(int fd, const char* data, size_t size);
/* cffi declarations end */

#ifdef __cplusplus
}
#endif

#endif
