#!/bin/sh
# The benchmarks of velk side by side with what a user would compare them to,
# in one run: prints a table of medians and the ratios the targets are set on.
#
#   bench/run.sh            (from anywhere; needs apt-get for missing tools)
#
# Settings from the environment: VELK_BENCH_BUILD (build folder, default
# build-benchrun in the tree), VELK_BENCH_RUNS (runs per timing, default 5),
# VELK_BENCH_IDLE_S (length of each idle window, default 10),
# VELK_BENCH_SKIP_SERIAL=1 (leave out vboard: download and round trip),
# VELK_BENCH_SKIP_VALGRIND=1 (leave out the instruction counts).
# Benchmarks print figures; they never fail because a machine is slow.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VELK_BENCH_BUILD:-$ROOT/build-benchrun}
RUNS=${VELK_BENCH_RUNS:-5}
IDLE_S=${VELK_BENCH_IDLE_S:-10}
PROGRAMS="fib sieve loops float"
WORK=$BUILD/bench-work
RESULTS=$WORK/results.txt

say() { printf '%s\n' "$*" >&2; }

# --- tools from Debian (velk's own build tools are assumed: scripts/deps.sh) -
missing=""
command -v lua5.4 >/dev/null 2>&1 || missing="$missing lua5.4"
command -v tcc >/dev/null 2>&1 || missing="$missing tcc"
command -v hyperfine >/dev/null 2>&1 || missing="$missing hyperfine"
command -v luajit >/dev/null 2>&1 || missing="$missing luajit"
command -v valgrind >/dev/null 2>&1 || missing="$missing valgrind"
dpkg-query -W -f='${Status}' libbenchmark-dev 2>/dev/null | grep -q 'ok installed' ||
    missing="$missing libbenchmark-dev"
if [ -n "$missing" ]; then
    say "Installing from Debian:$missing"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get install -y $missing >/dev/null 2>&1 ||
        { $sudo apt-get update >/dev/null && $sudo apt-get install -y $missing >/dev/null; }
fi

# --- Release build in its own folder ---------------------------------------
say "Building (Release) in $BUILD"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVELK_BUILD_BENCH=ON \
    -DVELK_BUILD_TESTS=OFF -DVELK_BUILD_MVLOAD=OFF >/dev/null
cmake --build "$BUILD" --target velk vboard bench_velk bench_process bench_gen_program bench_lexer bench_hc11 faultycable \
    -j"$(nproc)" >/dev/null
VELK=$BUILD/shell/velk
VBOARD=$BUILD/tools/vboard/vboard
BENCH_VELK=$BUILD/bench/bench_velk
BENCH_PROCESS=$BUILD/bench/bench_process
BENCH_HC11=$BUILD/bench/bench_hc11
mkdir -p "$WORK"
: >"$RESULTS"
put() { printf '%s %s\n' "$1" "$2" >>"$RESULTS"; }

# The median of a hyperfine run of one command, in seconds.
median_of() {
    hyperfine -N --warmup 1 --runs "$RUNS" --export-csv "$WORK/h.csv" "$1" >/dev/null 2>&1 ||
        { echo "-1"; return; }
    awk -F, 'NR == 2 { print $4 }' "$WORK/h.csv"
}

# Instructions one run of a command executes, from valgrind (this guest has
# no hardware counters); -1 when skipped or failed. Exit status is ignored:
# a generated program too big for the board ends velk with 1.
ins_of() {
    [ "${VELK_BENCH_SKIP_VALGRIND:-0}" != 1 ] || { echo "-1"; return; }
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" >/dev/null 2>"$WORK/vg.txt" </dev/null ||
        true
    awk '/Collected :/ { n = $NF } END { print n == "" ? -1 : n }' "$WORK/vg.txt"
}

# The same with a file on standard input (a statement typed at the prompt).
ins_of_input() { # input command...
    [ "${VELK_BENCH_SKIP_VALGRIND:-0}" != 1 ] || { echo "-1"; return; }
    input=$1
    shift
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" >/dev/null 2>"$WORK/vg.txt" <"$input" ||
        true
    awk '/Collected :/ { n = $NF } END { print n == "" ? -1 : n }' "$WORK/vg.txt"
}

# Median of a command that may exit non-zero, or that reads a file on
# standard input (hyperfine 1.15 has no --input: a shell does the
# redirection, and its own start-up is measured and subtracted).
median_any() {
    hyperfine -N -i --warmup 1 --runs "$RUNS" --export-csv "$WORK/h.csv" "$1" >/dev/null 2>&1 ||
        { echo "-1"; return; }
    awk -F, 'NR == 2 { print $4 }' "$WORK/h.csv"
}
median_input() { # input command
    hyperfine -N -i --warmup 3 --runs "$((RUNS * 4))" --export-csv "$WORK/h.csv" \
        "sh -c 'exec $2 <$1'" "sh -c 'exec true <$1'" >/dev/null 2>&1 || { echo "-1"; return; }
    awk -F, 'NR == 2 { a = $4 } NR == 3 { b = $4 } END { print a - b }' "$WORK/h.csv"
}

# The LuaJIT form of a Lua program: P.jit.lua where Lua 5.4's operators differ.
jit_lua() { # folder program
    if [ -f "$1/$2.jit.lua" ]; then echo "$1/$2.jit.lua"; else echo "$1/$2.lua"; fi
}

# A column of a Google Benchmark csv row, by header name.
gbench_value() { # file row-name column
    awk -F, -v row="\"$2\"" -v col="$3" '
        NR == 1 { for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); c[h] = i } next }
        $1 == row { print $(c[col]) }' "$1"
}

# --- 1. simulator against Lua 5.4 and gcc -O2 ------------------------------
say "Simulator programs"
for p in $PROGRAMS; do
    src=$ROOT/bench/programs/$p.c
    gcc -O2 -w -include stdio.h -o "$WORK/$p.native" "$src"
    # The three must compute the same thing before their times mean anything.
    v=$("$VELK" -port none -nolib -run "$src" </dev/null | grep "^$p " || true)
    l=$(lua5.4 "$ROOT/bench/programs/$p.lua" | grep "^$p " || true)
    n=$("$WORK/$p.native" | grep "^$p " || true)
    jit=$(jit_lua "$ROOT/bench/programs" "$p")
    j=$(luajit "$jit" | grep "^$p " || true)
    if [ "$v" != "$l" ] || [ "$v" != "$n" ] || [ "$v" != "$j" ]; then
        say "  $p: results differ: velk '$v', lua '$l', native '$n', luajit '$j'"
        put "${p}_same" no
    else
        put "${p}_same" yes
    fi
    put "${p}_velk" "$(median_of "$VELK -port none -nolib -run $src")"
    put "${p}_lua" "$(median_of "lua5.4 $ROOT/bench/programs/$p.lua")"
    put "${p}_native" "$(median_of "$WORK/$p.native")"
    put "${p}_ljint" "$(median_of "luajit -joff $jit")"
    put "${p}_ljit" "$(median_of "luajit $jit")"
    put "${p}_velk_ins" "$(ins_of "$VELK" -port none -nolib -run "$src")"
    put "${p}_lua_ins" "$(ins_of lua5.4 "$ROOT/bench/programs/$p.lua")"
done
set --
for p in $PROGRAMS; do set -- "$@" "--program=$ROOT/bench/programs/$p.c"; done
"$BENCH_VELK" "$@" --benchmark_repetitions="$RUNS" --benchmark_report_aggregates_only=true \
    --benchmark_format=csv >"$WORK/sim.csv" 2>/dev/null || true
for p in $PROGRAMS; do
    put "${p}_ips" "$(gbench_value "$WORK/sim.csv" "sim/$p/real_time_median" ips)"
done

# --- 2. full build against tcc -c ------------------------------------------
say "Build of generated programs"
"$BUILD/bench/bench_gen_program" 10000 >"$WORK/gen10k.c"
"$BUILD/bench/bench_gen_program" 50000 >"$WORK/gen50k.c"
"$BENCH_VELK" --build="$WORK/gen10k.c" --build="$WORK/gen50k.c" --benchmark_repetitions="$RUNS" \
    --benchmark_report_aggregates_only=true --benchmark_format=csv >"$WORK/build.csv" 2>/dev/null || true
for g in gen10k gen50k; do
    put "${g}_ms" "$(gbench_value "$WORK/build.csv" "build/$g/real_time_median" real_time)"
    put "${g}_lps" "$(gbench_value "$WORK/build.csv" "build/$g/real_time_median" lps)"
    put "${g}_tcc" "$(median_of "tcc -c $WORK/$g.c -o $WORK/$g.o")"
done

# --- 2b. the same builds as whole processes (start-up, read, build, exit) --
say "Build of generated programs, whole processes"
"$BUILD/bench/bench_gen_program" 200000 >"$WORK/gen200k.c"
for g in gen10k gen50k gen200k; do
    put "${g}_proc" "$(median_any "$VELK -port none -nolib -run $WORK/$g.c")"
    [ "$g" != gen200k ] || put "${g}_tcc" "$(median_of "tcc -c $WORK/$g.c -o $WORK/$g.o")"
    put "${g}_proc_ins" "$(ins_of "$VELK" -port none -nolib -run "$WORK/$g.c")"
    put "${g}_tcc_ins" "$(ins_of tcc -c "$WORK/$g.c" -o "$WORK/$g.o")"
done

# --- 8. short runs: about a millisecond, where start-up counts ------------
say "Short runs"
# The four programs cut down to about a millisecond: the same sources with
# only their round count changed (program, long count, short count; Lua
# loops count to one less).
SHORT=$WORK/short
mkdir -p "$SHORT"
cut_down() { # program long short
    local f
    for f in "$ROOT/bench/programs/$1".c "$ROOT/bench/programs/$1".lua "$ROOT/bench/programs/$1".jit.lua; do
        [ -f "$f" ] || continue
        sed -e "s/< $2\(L\{0,1\}\))/< $3\1)/" -e "s/< $2\(L\{0,1\}\);/< $3\1;/" \
            -e "s/0, $(($2 - 1)) do/0, $(($3 - 1)) do/" -e "s/r < $2 do/r < $3 do/" \
            "$f" >"$SHORT/$(basename "$f")"
        if cmp -s "$f" "$SHORT/$(basename "$f")"; then
            say "  cutting down $(basename "$f"): its round count $2 was not found"
        fi
    done
}
cut_down fib 300 1
cut_down sieve 1200 4
cut_down loops 1100 8
cut_down float 4400 20
printf 'int main() { return 0; }\n' >"$WORK/empty.c"
: >"$WORK/empty.lua"
put "short_empty_velk" "$(median_of "$VELK -port none -nolib -run $WORK/empty.c")"
put "short_empty_lua" "$(median_of "lua5.4 $WORK/empty.lua")"
put "short_empty_ljint" "$(median_of "luajit -joff $WORK/empty.lua")"
put "short_empty_ljit" "$(median_of "luajit $WORK/empty.lua")"
put "short_empty_velk_ins" "$(ins_of "$VELK" -port none -nolib -run "$WORK/empty.c")"
put "short_empty_lua_ins" "$(ins_of lua5.4 "$WORK/empty.lua")"
for p in $PROGRAMS; do
    jit=$(jit_lua "$SHORT" "$p")
    v=$("$VELK" -port none -nolib -run "$SHORT/$p.c" </dev/null | grep "^$p " || true)
    l=$(lua5.4 "$SHORT/$p.lua" | grep "^$p " || true)
    j=$(luajit "$jit" | grep "^$p " || true)
    if [ "$v" != "$l" ] || [ "$v" != "$j" ]; then
        say "  short $p: results differ: velk '$v', lua '$l', luajit '$j'"
        put "short_${p}_same" no
    else
        put "short_${p}_same" yes
    fi
    put "short_${p}_velk" "$(median_of "$VELK -port none -nolib -run $SHORT/$p.c")"
    put "short_${p}_lua" "$(median_of "lua5.4 $SHORT/$p.lua")"
    put "short_${p}_ljint" "$(median_of "luajit -joff $jit")"
    put "short_${p}_ljit" "$(median_of "luajit $jit")"
    put "short_${p}_velk_ins" "$(ins_of "$VELK" -port none -nolib -run "$SHORT/$p.c")"
    put "short_${p}_lua_ins" "$(ins_of lua5.4 "$SHORT/$p.lua")"
done
"$BUILD/bench/bench_gen_program" 1000 >"$WORK/gen1k.c"
put "short_gen1k_velk" "$(median_any "$VELK -port none -nolib -run $WORK/gen1k.c")"
put "short_gen1k_tcc" "$(median_of "tcc -c $WORK/gen1k.c -o $WORK/gen1k.o")"
put "short_gen1k_velk_ins" "$(ins_of "$VELK" -port none -nolib -run "$WORK/gen1k.c")"
put "short_gen1k_tcc_ins" "$(ins_of tcc -c "$WORK/gen1k.c" -o "$WORK/gen1k.o")"
printf '{ int i; for (i = 0; i < 10000; i++) ; }\n' >"$WORK/typed.txt"
printf 'local i = 0\nfor j = 1, 10000 do i = j end\n' >"$WORK/typed.lua"
put "short_typed_velk" "$(median_input "$WORK/typed.txt" "$VELK -port none -nolib")"
put "short_typed_lua" "$(median_input "$WORK/typed.lua" "lua5.4 -")"
put "short_typed_velk_ins" "$(ins_of_input "$WORK/typed.txt" "$VELK" -port none -nolib)"
put "short_typed_lua_ins" "$(ins_of_input "$WORK/typed.lua" lua5.4 -)"

# --- 3. download and typed statement against vboard --baud 9600 ------------
if [ "${VELK_BENCH_SKIP_SERIAL:-0}" != 1 ]; then
    say "Download and round trip at 9600 baud (about a minute)"
    "$BUILD/bench/bench_gen_program" 800 >"$WORK/download.c"
    "$BENCH_PROCESS" link "$VELK" "$VBOARD" "$WORK/download.c" >>"$RESULTS" ||
        say "  vboard measurement failed"
    say "Loading a 2 KB program through a cable losing 5 % and 10 % (minutes)"
    "$BUILD/bench/bench_gen_program" 90 >"$WORK/lossy.c"
    "$BENCH_PROCESS" lossy "$VELK" "$VBOARD" "$BUILD/bench/faultycable/faultycable" \
        "$WORK/lossy.c" >>"$RESULTS" || say "  lossy measurement failed"
fi

# --- 4. idle CPU, 5. peak memory -------------------------------------------
say "Idle CPU (2 x $IDLE_S s)"
"$BENCH_PROCESS" idle "$VELK" "$IDLE_S" >>"$RESULTS" || say "  idle measurement failed"
say "Peak memory"
"$BENCH_PROCESS" rss "$VELK" -port none -libdir "$ROOT/libs/" -lib "$ROOT/libs/lib_mv.lis" \
    -benchmark "$WORK/gen50k.c" >>"$RESULTS" || say "  memory measurement failed"

# --- 6. the 68HC11 chip against a real one ---------------------------------
say "68HC11 chip (10 s of E-clock time per run)"
"$BENCH_HC11" 10 "$RUNS" --results >>"$RESULTS" || say "  chip measurement failed"

# --- the table --------------------------------------------------------------
awk -v programs="$PROGRAMS" -v runs="$RUNS" -v idle="$IDLE_S" '
    { v[$1] = $2 }
    function has(k) { return (k in v) && v[k] != "" && v[k] + 0 >= 0 }
    function ok(b) { return b ? "yes" : "NO" }
    function na(k) { return has(k) ? v[k] : "n/a" }
    function ms(k) { return has(k) ? sprintf("%.2f", v[k] * 1000) : "n/a" }
    function s3(k) { return has(k) ? sprintf("%.3f", v[k]) : "n/a" }
    function mi(k) { return has(k) ? sprintf("%.2fM", v[k] / 1e6) : "n/a" }
    END {
        printf "\nvelk benchmarks (medians of %d runs)\n\n", runs
        printf "1. Simulator: velk -port none -nolib -run PROGRAM.c\n"
        printf "%-7s %9s %9s %10s %11s %11s %12s %5s %7s\n", "program", "velk s", "Lua s",
               "gcc -O2 s", "velk/Lua", "velk/gcc", "pcode ins/s", "same", "target"
        n = split(programs, p, " ")
        for (i = 1; i <= n; i++) {
            k = p[i]
            r = has(k "_lua") && v[k "_lua"] > 0 ? v[k "_velk"] / v[k "_lua"] : -1
            g = has(k "_native") && v[k "_native"] > 0 ? v[k "_velk"] / v[k "_native"] : -1
            printf "%-7s %9.3f %9.3f %10.4f %11.2f %11.0f %11.0fM %5s %7s\n", k, v[k "_velk"],
                   v[k "_lua"], v[k "_native"], r, g, v[k "_ips"] / 1e6, v[k "_same"],
                   ok(r >= 0 && r <= 1.0)
        }
        printf "   target: velk/Lua <= 1.0 for every program\n"
        printf "%-7s %12s %9s %11s %11s %9s %7s\n", "", "LuaJIT -joff", "LuaJIT s", "velk ins", "Lua ins",
               "velk/LJi", "target"
        for (i = 1; i <= n; i++) {
            k = p[i]
            r = has(k "_ljint") && v[k "_ljint"] > 0 ? v[k "_velk"] / v[k "_ljint"] : -1
            printf "%-7s %12s %9s %11s %11s %9s %7s\n", k, s3(k "_ljint"), s3(k "_ljit"),
                   mi(k "_velk_ins"), mi(k "_lua_ins"), (r >= 0 ? sprintf("%.2f", r) : "n/a"),
                   ok(r >= 0 && r <= 0.8)
        }
        printf "   target: velk / LuaJIT -joff <= 0.8 for every program\n"
        printf "   (LuaJIT runs loops.jit.lua and float.jit.lua: Lua 5.1 has no bit operators or //)\n\n"

        printf "2. Build: full link_program (both passes, ref_link) vs tcc -c, same file\n"
        printf "%-7s %8s %10s %9s %9s\n", "lines", "velk ms", "lines/s", "tcc ms", "velk/tcc"
        r10 = v["gen10k_ms"] / (v["gen10k_tcc"] * 1000)
        r50 = v["gen50k_ms"] / (v["gen50k_tcc"] * 1000)
        printf "%-7s %8.2f %10.0f %9.2f %9.2f\n", "10000", v["gen10k_ms"], v["gen10k_lps"],
               v["gen10k_tcc"] * 1000, r10
        printf "%-7s %8.2f %10.0f %9.2f %9.2f\n", "50000", v["gen50k_ms"], v["gen50k_lps"],
               v["gen50k_tcc"] * 1000, r50
        growth = v["gen50k_ms"] / v["gen10k_ms"]
        printf "   10k build / tcc: %.2f (target <= 2.0: %s); 50k / 10k: %.2f (target <= 5.5: %s)\n\n",
               r10, ok(r10 <= 2.0), growth, ok(growth <= 5.5)
        printf "   whole processes: velk -port none -nolib -run FILE vs tcc -c FILE\n"
        printf "%-7s %8s %9s %9s %12s %12s\n", "lines", "velk ms", "tcc ms", "velk/tcc",
               "velk ins", "tcc ins"
        split("gen10k gen50k gen200k", gs, " ")
        split("10000 50000 200000", gl, " ")
        for (i = 1; i <= 3; i++) {
            g = gs[i]
            r = has(g "_proc") && has(g "_tcc") && v[g "_tcc"] > 0 ? sprintf("%.2f", v[g "_proc"] / v[g "_tcc"]) : "n/a"
            printf "%-7s %8s %9s %9s %12s %12s\n", gl[i], ms(g "_proc"), ms(g "_tcc"), r,
                   mi(g "_proc_ins"), mi(g "_tcc_ins")
        }
        printf "\n"

        printf "3. Download to vboard --baud 9600 (line rate 960 bytes/s)\n"
        if (has("download_bps")) {
            share = v["download_bps"] / 960
            printf "   image of %d bytes; blocks after the first: %d bytes in %.2f s\n",
                   v["download_bytes"], v["download_timed_bytes"], v["download_s"]
            printf "   %.0f bytes/s = %.1f %% of the line (target >= 90 %%: %s)\n",
                   v["download_bps"], share * 100, ok(share >= 0.9)
            printf "   typed statement 1+2; round trip: %.1f ms\n", v["statement_ms"]
            if (has("lossy_load_s_0"))
                printf "   load of a %d-byte image: clean %.1f s; 5 %% loss each way %.1f s = %.1fx (target <= 5x: %s); 10 %% %.1f s (target: completes: %s)\n\n",
                       v["lossy_image_bytes"], v["lossy_load_s_0"], v["lossy_load_s_5"],
                       v["lossy_ratio_5"], ok(has("lossy_ratio_5") && v["lossy_ratio_5"] <= 5),
                       v["lossy_load_s_10"], ok(v["lossy_load_s_10"] > 0)
            else
                printf "\n"
        } else
            printf "   n/a\n\n"

        printf "4. Idle CPU of velk over %d s\n", idle
        printf "   at the prompt (simulator):        %s %% (target < 1 %%: %s)\n",
               has("idle_prompt_cpu") ? sprintf("%.3f", v["idle_prompt_cpu"] * 100) : "n/a",
               ok(has("idle_prompt_cpu") && v["idle_prompt_cpu"] < 0.01)
        printf "   syncing with a silent board:      %s %% (target < 1 %%: %s)\n\n",
               has("idle_sync_cpu") ? sprintf("%.3f", v["idle_sync_cpu"] * 100) : "n/a",
               ok(has("idle_sync_cpu") && v["idle_sync_cpu"] < 0.01)

        printf "5. Peak resident size, library + 50k-line program loaded and built (-benchmark)\n"
        printf "   %s MB (target < 50 MB: %s)\n",
               has("peak_rss_kb") ? sprintf("%.1f", v["peak_rss_kb"] / 1024) : "n/a",
               ok(has("peak_rss_kb") && v["peak_rss_kb"] < 50 * 1024)

        printf "\n6. 68HC11 chip: bench_hc11, programs/hc11_loops.s for 10 s of E-clock time\n"
        if (has("hc11_eps"))
            printf "   %.1f M E cycles/s, %.1f M instructions/s = %.1f x a 2 MHz chip (target >= 100: %s; program check: %s)\n",
                   v["hc11_eps"] / 1e6, v["hc11_ips"] / 1e6, v["hc11_ratio"],
                   ok(v["hc11_ratio"] >= 100), v["hc11_ok"]
        else
            printf "   n/a\n"
    }' "$RESULTS"
printf '\n7. '
"$BUILD/bench/bench_lexer" || say "  lexer measurement failed"
awk -v programs="$PROGRAMS" '
    { v[$1] = $2 }
    function has(k) { return (k in v) && v[k] != "" && v[k] + 0 >= 0 }
    function ms(k) { return has(k) ? sprintf("%.2f", v[k] * 1000) : "n/a" }
    function mi(k) { return has(k) ? sprintf("%.2fM", v[k] / 1e6) : "n/a" }
    function row(name, k, other, target) {
        r = has(k "_velk") && has(k "_" other) && v[k "_" other] > 0 ? v[k "_velk"] / v[k "_" other] : -1
        printf "%-8s %8s %8s %8s %8s %11s %11s %5s %6s %6s\n", name, ms(k "_velk"), ms(k "_" other),
               ms(k "_ljint"), ms(k "_ljit"), mi(k "_velk_ins"), mi(k "_" other "_ins"),
               (k "_same") in v ? v[k "_same"] : "-", (r >= 0 ? sprintf("%.2f", r) : "n/a"),
               (target ? (r >= 0 && r <= 1.0 ? "yes" : "NO") : "-")
    }
    END {
        printf "\n8. Short runs (whole processes, ms): start-up, the four programs cut down\n"
        printf "   (programs/ with fewer rounds), a 1000-line generated build, a typed loop statement\n"
        printf "%-8s %8s %8s %8s %8s %11s %11s %5s %6s %6s\n", "run", "velk", "Lua/tcc", "LJ -joff",
               "LuaJIT", "velk ins", "Lua/tcc ins", "same", "ratio", "target"
        row("empty", "short_empty", "lua", 0)
        n = split(programs, p, " ")
        for (i = 1; i <= n; i++)
            row(p[i], "short_" p[i], "lua", 1)
        row("gen1000", "short_gen1k", "tcc", 0)
        row("typed", "short_typed", "lua", 1)
        printf "   empty: velk -port none -nolib -run of int main() { return 0; }, lua5.4 of an empty\n"
        printf "   file; gen1000 against tcc -c; typed: { int i; for (i = 0; i < 10000; i++) ; } on\n"
        printf "   velk'"'"'s standard input against the same loop in lua5.4 -, less sh'"'"'s start-up\n"
        printf "   ratio: velk / Lua (tcc); target: velk / Lua <= 1.0 for the four programs and typed\n"
    }' "$RESULTS"
say ""
say "Raw figures: $RESULTS"
