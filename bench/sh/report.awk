# The table of scripts/bench.sh from its records (see bench/sh/measure.sh),
# with the targets and whether each is met.
# Variables: idle, user_load, procs, uid, change_n.

function median(list,    a, n, i, j, t) {  # list: space-separated numbers
  n = split(list, a, " ")
  for (i = 2; i <= n; i++) {
    t = a[i] + 0
    for (j = i - 1; j >= 1 && a[j] + 0 > t; j--) a[j + 1] = a[j]
    a[j + 1] = t
  }
  if (n == 0) return -1
  return n % 2 ? a[(n + 1) / 2] + 0 : (a[n / 2] + a[n / 2 + 1]) / 2
}
function grouped(n,    s, out) {  # 100000 -> 100,000
  s = sprintf("%d", n)
  out = ""
  while (length(s) > 3) {
    out = "," substr(s, length(s) - 2) out
    s = substr(s, 1, length(s) - 3)
  }
  return s out
}
function spread(list,    a, n, i, lo, hi) {  # "lo-hi" of space-separated ratios
  n = split(list, a, " ")
  if (n == 0) return "-"
  lo = hi = a[1] + 0
  for (i = 2; i <= n; i++) { if (a[i] + 0 < lo) lo = a[i] + 0; if (a[i] + 0 > hi) hi = a[i] + 0 }
  return sprintf("%.2f-%.2f", lo, hi)
}
function viewer(v) { return v == "root" ? "root" : "uid " uid }
function ms(s) { return s < 0 ? "-" : sprintf("%.1f", s * 1000) }
function target(label, figure, limit) {
  if (figure < 0) {
    printf "  %-82s %8s  <= %.2fx  NOT MEASURED\n", label, "-", limit
    return
  }
  printf "  %-82s %7.2fx  <= %.2fx  %s\n", label, figure, limit, (figure <= limit ? "met" : "NOT MET")
}
function record(label, figure) {  # a figure with no target
  if (figure < 0) printf "  %-82s %8s  (for the record)  NOT MEASURED\n", label, "-"
  else printf "  %-82s %7.2fx  (for the record)\n", label, figure
}

$1 == "machine" { sizes[++nsizes] = $2; machine[$2] = $3; sockets[$2] = $4 }
$1 == "count" {
  seen[$2, $3, $4] = $5; owned[$2, $3, $4] = $6; peak[$2, $3, $4] = $7
  owners[$2, $3, $4] = $8; rowsread[$2, $3, $4] = $9  # the floor's modes only
}
# A time of -1: the round's hyperfine call did not finish.
$1 == "pair" {
  k = $2 SUBSEP $3
  shape[k] = ++nrounds[k] " x " $5
  if ($6 > 0) tv[k] = tv[k] " " $6
  if ($7 > 0) ts[k] = ts[k] " " $7
  if ($8 > 0) tf[k] = tf[k] " " $8
  if ($9 > 0) tr[k] = tr[k] " " $9
  if ($6 > 0 && $7 > 0) ratios[k] = ratios[k] " " $6 / $7
  if ($6 > 0 && $8 > 0) fratios[k] = fratios[k] " " $6 / $8
  if ($6 > 0 && $9 > 0) rratios[k] = rratios[k] " " $6 / $9
}
$1 == "other" { other[$2, $3] = $5; oruns[$2] = $4; anyother = 1 }
$1 == "inproc" { v[$2, $3] = $4 }
$1 == "change" {
  k = $2
  if ($5 > 0) cfirst[k] = cfirst[k] " " $5
  if ($6 > 0) cwarm[k] = cwarm[k] " " $6
  if ($5 > 0 && $6 > 0) cratio[k] = cratio[k] " " $5 / $6
  nchanges[k]++; anychange = 1; rewritten[k] += $7; kept[k] += $8
}
$1 == "took" { took = $2 }

END {
  printf "desktop: %d idle processes added by the benchmark, and %d endpoints over 2 processes of uid %d\n", idle, user_load, uid
  printf "(on the machine, processes / IPv4 and IPv6 endpoints:"
  for (i = 1; i <= nsizes; i++)
    printf "%s %d / %s at %s", (i > 1 ? "," : ""), machine[sizes[i]], grouped(sockets[sizes[i]]), grouped(sizes[i])
  print ")"
  printf "load: N loopback endpoints (10%% listening, 70%% established pairs, 20%% UDP) held by root over %d processes\n", procs
  print "vantro-rows, ss -tuanp, the floor (bench/floor) and the floor with one exe readlink per owned"
  print "socket (floor+rows: vantro-floor --rows, the least a viewer does that opens the owner for every row)"
  print "are run in rounds, one hyperfine call each that runs the four, as the viewer and with no wrapper"
  print "around a run; times are medians of the rounds' medians, a ratio the median of the rounds' ratios,"
  print "with their lowest and highest (spread); seen = load rows in the output / rows naming the load's"
  print "process (an unprivileged viewer sees no owner); the floor prints counts only: IPv4 sockets seen /"
  print "placed (all of the machine's, not only the load's)"

  printf "\n%-10s %9s %8s %10s %10s %10s %10s %7s %11s %7s %11s %7s %11s %13s %13s %13s %17s\n", "viewer",
         "N", "rounds", "vantro ms", "floor ms", "fl+rows ms", "ss ms", "/floor", "spread", "/fl+rows",
         "spread", "/ss", "spread", "vantro seen", "ss seen", "floor seen", "peak MiB v/ss/fl"
  split("root user", vs, " ")
  for (w = 1; w <= 2; w++) {
    for (i = 1; i <= nsizes; i++) {
      n = sizes[i]; k = vs[w] SUBSEP n
      if (!(k in shape)) continue
      flag = ""
      if (seen[vs[w], n, "vantro-rows"] != n || seen[vs[w], n, "ss"] != n) flag = "  INCOMPLETE"
      if (vs[w] == "root" && (owned[vs[w], n, "vantro-rows"] != n || owned[vs[w], n, "ss"] != n)) flag = "  INCOMPLETE"
      if (seen[vs[w], n, "vantro-rows"] > n || seen[vs[w], n, "ss"] > n) flag = "  ANOTHER LOAD ON 127.77"
      # The floor's two modes placed the same sockets over the same owners,
      # and --rows read an exe for each of them.
      if (owned[vs[w], n, "floor"] != owned[vs[w], n, "floor-rows"] ||
          owners[vs[w], n, "floor"] != owners[vs[w], n, "floor-rows"] ||
          rowsread[vs[w], n, "floor-rows"] != owned[vs[w], n, "floor-rows"])
        flag = flag "  FLOOR MODES DIFFER (" owned[vs[w], n, "floor"] "/" owners[vs[w], n, "floor"] " vs " \
               owned[vs[w], n, "floor-rows"] "/" owners[vs[w], n, "floor-rows"] ", rows " rowsread[vs[w], n, "floor-rows"] ")"
      ratio[k] = ratios[k] == "" ? -1 : median(ratios[k])
      fratio[k] = fratios[k] == "" ? -1 : median(fratios[k])
      rratio[k] = rratios[k] == "" ? -1 : median(rratios[k])
      printf "%-10s %9s %8s %10s %10s %10s %10s %6.2fx %11s %7.2fx %11s %6.2fx %11s %13s %13s %13s %5.1f/%5.1f/%5.1f%s\n",
             viewer(vs[w]), grouped(n), shape[k], ms(median(tv[k])), ms(median(tf[k])), ms(median(tr[k])),
             ms(median(ts[k])), fratio[k], spread(fratios[k]), rratio[k], spread(rratios[k]), ratio[k],
             spread(ratios[k]),
             seen[vs[w], n, "vantro-rows"] "/" owned[vs[w], n, "vantro-rows"],
             seen[vs[w], n, "ss"] "/" owned[vs[w], n, "ss"],
             seen[vs[w], n, "floor"] "/" owned[vs[w], n, "floor"],
             peak[vs[w], n, "vantro-rows"] / 1024, peak[vs[w], n, "ss"] / 1024,
             peak[vs[w], n, "floor"] / 1024, flag
    }
  }

  if (anychange) {
    printf "\nfirst run after one package changed, at %s endpoints: each change upgrades a tiny package\n", grouped(change_n)
    print "(dpkg -i as root), then the viewer runs vantro-rows once (first) and 5 times (warm, median);"
    print "index = the kept package index (its image, or the overlay beside it) replaced by the first run /"
    print "left alone by the warm runs"
    printf "%-10s %8s %10s %10s %7s %10s\n", "viewer", "changes", "first ms", "warm ms", "ratio", "index"
    for (w = 1; w <= 2; w++) {
      k = vs[w]
      if (!(k in nchanges)) continue
      cr[k] = cratio[k] == "" ? -1 : median(cratio[k])
      printf "%-10s %8d %10s %10s %6.2fx %4d/%d, %d/%d\n", viewer(k), nchanges[k], ms(median(cfirst[k])),
             ms(median(cwarm[k])), cr[k], rewritten[k], nchanges[k], kept[k], nchanges[k]
    }
  }

  if (anyother) {
    print "\nother tools, as root (median ms; seen as above)"
    printf "%9s %5s %12s %13s %12s %13s\n", "N", "runs", "netstat", "seen", "lsof", "seen"
    for (i = 1; i <= nsizes; i++) {
      n = sizes[i]
      if (!(n in oruns)) continue
      printf "%9s %5d %12s %13s %12s %13s\n", grouped(n), oruns[n], ms(other[n, "netstat"]),
             seen["root", n, "netstat"] "/" owned["root", n, "netstat"], ms(other[n, "lsof"]),
             seen["root", n, "lsof"] "/" owned["root", n, "lsof"]
    }
  }

  print "\nin-process, as root, ms: read = the table read alone; null / model / window = the refresh into a"
  print "list that keeps nothing / into the window's list model / into the shown offscreen window (medians;"
  print "null and model run in alternating pairs, model/null is the median of the pairs' ratios; model and"
  print "window carry every row selected across each refresh, and follow is that step alone);"
  print "B/row = peak resident bytes above the idle program per row"
  printf "%9s %10s %10s %10s %10s %10s %11s %12s %11s\n", "N", "read", "null", "model", "follow", "window",
         "model/null", "model B/row", "null B/row"
  for (i = 1; i <= nsizes; i++) {
    n = sizes[i]
    r = "-"
    if (v[n, "model_ms"] != "skipped" && v[n, "null_ms"] > 0) {
      mr[n] = ((n, "model_null_ratio") in v) ? v[n, "model_null_ratio"] : v[n, "model_ms"] / v[n, "null_ms"]
      r = sprintf("%.2fx", mr[n])
    }
    flag = (v[n, "load_rows"] == n && v[n, "null_load_rows"] == n) ? "" : "  INCOMPLETE"
    printf "%9s %10s %10s %10s %10s %10s %11s %12s %11s%s\n", grouped(n), v[n, "read_ms"], v[n, "null_ms"],
           v[n, "model_ms"], ((n, "follow_ms") in v) ? v[n, "follow_ms"] : "-", v[n, "window_ms"], r,
           v[n, "model_bytes_per_row"], v[n, "null_bytes_per_row"], flag
  }

  print "\ntargets                                                                                    figure  target"
  target("uid " uid ", 10,000 endpoints: vantro-rows / floor", ("user" SUBSEP 10000) in fratio ? fratio["user", 10000] : -1, 1.5)
  target("uid " uid ", 100,000 endpoints: vantro-rows / floor", ("user" SUBSEP 100000) in fratio ? fratio["user", 100000] : -1, 1.5)
  target("root, 100,000 endpoints: vantro-rows / floor", ("root" SUBSEP 100000) in fratio ? fratio["root", 100000] : -1, 1.15)
  record("uid " uid ", 10,000 endpoints: vantro-rows / floor with one exe readlink per row",
         ("user" SUBSEP 10000) in rratio ? rratio["user", 10000] : -1)
  record("uid " uid ", 100,000 endpoints: vantro-rows / floor with one exe readlink per row",
         ("user" SUBSEP 100000) in rratio ? rratio["user", 100000] : -1)
  record("root, 100,000 endpoints: vantro-rows / floor with one exe readlink per row",
         ("root" SUBSEP 100000) in rratio ? rratio["root", 100000] : -1)
  for (w = 1; w <= 2; w++)
    for (i = 1; i <= 2; i++) {
      n = i == 1 ? 10000 : 100000
      target(viewer(vs[w]) ", " grouped(n) " endpoints: vantro-rows / ss -tuanp",
             (vs[w] SUBSEP n) in ratio ? ratio[vs[w], n] : -1, 0.5)
    }
  target("root, " grouped(change_n) ": first run after a package change / warm run", "root" in cr ? cr["root"] : -1, 2)
  target("uid " uid ", " grouped(change_n) ": first run after a package change / warm run", "user" in cr ? cr["user"] : -1, 2)
  last = sizes[nsizes]
  target(grouped(last) " endpoints: refresh into the list model / into a null list", last in mr ? mr[last] : -1, 1.2)
  print "  earlier targets, still held:"
  growth = -1
  if (("root" SUBSEP 100000) in tv && ("root" SUBSEP 10000) in tv && median(tv["root", 10000]) > 0)
    growth = median(tv["root", 100000]) / median(tv["root", 10000]) / 10
  target("root: linear growth, vantro-rows at 100,000 / 10 x at 10,000", growth, 1.2)
  perRow = (last, "model_bytes_per_row") in v ? v[last, "model_bytes_per_row"] / 1024 : -1
  target(grouped(last) " endpoints: list model's peak above idle per row / 1 KiB", perRow, 1)
  printf "\nthe Linux benchmark took %dm%02ds\n", took / 60, took % 60
}
