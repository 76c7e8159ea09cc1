// Times Go's golang.org/x/net/publicsuffix over the benchmark corpus, as a peer
// of the C++ core: EffectiveTLDPlusOne (the private suffix) and PublicSuffix,
// on names lower-cased before the timing (the package expects lower case).
// Its list is the copy compiled into the Debian package, not the one the core
// uses, so a few names get other answers; the work per name is the same kind.
//
// Usage: etld_bench CORPUS OUT.json
// Each benchmark runs over the whole corpus repeatedly for at least half a
// second, three times; the median time per name is written.
package main

import (
	"bufio"
	"encoding/json"
	"os"
	"runtime"
	"sort"
	"strings"
	"time"

	"golang.org/x/net/publicsuffix"
)

var sink int

func timePerName(names []string, lookup func(string) int) float64 {
	var samples []float64
	for repetition := 0; repetition < 3; repetition++ {
		passes := 0
		start := time.Now()
		for time.Since(start) < 500*time.Millisecond {
			for _, name := range names {
				sink += lookup(name)
			}
			passes++
		}
		elapsed := time.Since(start)
		samples = append(samples, float64(elapsed.Nanoseconds())/float64(passes*len(names)))
	}
	sort.Float64s(samples)
	return samples[1]
}

func main() {
	file, err := os.Open(os.Args[1])
	if err != nil {
		panic(err)
	}
	var names []string
	scanner := bufio.NewScanner(file)
	for scanner.Scan() {
		names = append(names, strings.ToLower(scanner.Text()))
	}
	results := map[string]float64{
		"go_effective_tld_plus_one": timePerName(names, func(name string) int {
			found, err := publicsuffix.EffectiveTLDPlusOne(name)
			if err != nil {
				return 0
			}
			return len(found)
		}),
		"go_public_suffix": timePerName(names, func(name string) int {
			found, _ := publicsuffix.PublicSuffix(name)
			return len(found)
		}),
	}
	out, err := json.MarshalIndent(map[string]interface{}{
		"go_version": strings.TrimPrefix(runtime.Version(), "go"),
		"ns_per_name": results,
	}, "", " ")
	if err != nil {
		panic(err)
	}
	if err := os.WriteFile(os.Args[2], out, 0o644); err != nil {
		panic(err)
	}
}
