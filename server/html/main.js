// The search page's script: folds, the menu, the precision select, the
// extra-field select, Ctrl+Enter, further result rows, the basket, the
// document links of a row, query completion and the feature finder. It acts
// on the classes and ids the server writes into the page.
(function ($) {
  'use strict';
  // The page head sets base_url; a page that may not run inline scripts
  // (the document view) falls back to the site root.
  var base = (typeof base_url !== 'undefined' && base_url) ? base_url : '/';

  function esc(s) {
    return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;');
  }

  function formParams() {
    var form = $('#main_form');
    syncDocFields();
    return form.serialize();
  }

  function syncDocFields() {
    var vals = $('#show_doc_field').val() || [];
    $('#other_show_fields').val(vals.join(','));
  }

  function updateBasket() {
    $.get(base + 'basket', { action: 'getdocs' }, function (text) {
      var ids = $.trim(text) === '' ? [] : $.trim(text).split(',');
      var n = ids.length, d = n % 10;
      var end = (d >= 2 && d <= 4) ? 'a' : (d !== 1 ? 'ов' : '');
      $('button.basket').attr('cnt', n).toggleClass('basketdocs', n > 0)
        .text('Закладки: ' + n + ' документ' + end);
    }, 'text');
  }

  function showBasket() {
    $.get(base + 'basket', { action: 'getdocs' }, function (text) {
      var ids = $.trim(text) === '' ? [] : $.trim(text).split(',');
      var html = '<div class="basket-list"><b>Закладки</b><ul>';
      $.each(ids, function (i, id) {
        html += '<li class="basket-item" docid="' + esc(id) + '"><a target="_blank" href="' +
          esc(base + 'doc_text?doc_id=' + encodeURIComponent(id)) + '">' + esc(id) + '</a></li>';
      });
      html += '</ul></div>';
      $.colorbox({ html: html, width: '50%' });
    }, 'text');
  }

  function nextRows(btn) {
    var table = $(btn).closest('table.res-tbl');
    var shown = table.find('tr[docid]').length;
    var full = parseInt($('b.full-doc-count').first().text(), 10) || 0;
    var params = formParams() + '&show=html&only_table_rows=1&doc_beg_num=' + (shown + 1);
    $.get(base + '?' + params, function (rows) {
      var row = $(btn).closest('tr');
      row.before(rows);
      var now = table.find('tr[docid]').length;
      $('b.show-doc-count').first().text(now);
      if (now >= full || now === shown) row.remove();
    }, 'text');
  }

  $(function () {
    $('#close_reqform').on('click', function (e) {
      e.preventDefault();
      $('#req-form-block-td').find('.req-prms, .report-prm, .clust-report-prms, .reqext-prm')
        .toggleClass('elhide');
    });
    $('#help-button').on('click', function (e) { e.preventDefault(); });
    $('.f-menu').on('click', function () { $(this).find('.f-menu-items').toggleClass('elhide'); });
    $('#soft_or_coef_select').on('change', function () {
      var v = $(this).val();
      if (v === '-1') {
        $(this).addClass('elhide');
        $('#soft_or_coef').removeClass('elhide');
      } else {
        $('#soft_or_coef').val(v);
      }
    });
    $('#main_form').on('submit', syncDocFields);
    $('#req_text').on('keydown', function (e) {
      if (e.ctrlKey && (e.key === 'Enter' || e.keyCode === 13)) {
        e.preventDefault();
        $('#main_form').trigger('submit');
      }
    });
    $('#req_text').on('keyup', function () {
      var m = /\/([^\s\/]*)$/.exec($(this).val());
      var box = $('.req-completion');
      if (!m) { box.addClass('elhide').empty(); return; }
      $.get(base + 'feat_req_completion', { ft_mask: m[1] }, function (html) {
        box.html(html).toggleClass('elhide', $.trim(html) === '');
      }, 'text');
    });
    $(document).on('click', 'button.next-search-res', function (e) {
      e.preventDefault();
      nextRows(this);
    });
    $(document).on('change', 'input.basketcb', function () {
      var id = this.id.substring(3), on = this.checked;
      $.get(base + 'basket', { action: on ? 'add' : 'del', doc_id: id }, function () {
        $('#bis' + id).toggleClass('bsk-is', on);
        $('#bcb' + id).closest('td').toggleClass('bsk-tbl-line', on);
        updateBasket();
      }, 'text');
    });
    $(document).on('click', 'button.basket', function (e) {
      e.preventDefault();
      showBasket();
    });
    $(document).on('click', 'b.dtxt-nw-lnk', function () {
      var tr = $(this).closest('tr');
      window.open(base + 'doc_text?doc_id=' + tr.attr('docid') + '&zone=' + tr.attr('zone') +
        '&win_pos=' + tr.attr('win_pos') + '#findwinflag', '_blank');
    });
    $(document).on('click', 'b.hl-ft-lnk', function () {
      var tr = $(this).closest('tr');
      $.colorbox({ iframe: true, width: '80%', height: '80%',
        href: base + 'doc_text?doc_id=' + tr.attr('docid') + '&zone=' + tr.attr('zone') +
          '&show_all_feats=1' });
    });
    $(document).on('click', 'b.inf-lnk', function () {
      var id = $(this).closest('tr').attr('docid');
      $.get(base + 'doc_card', { docs: id, show: 'json' }, function (card) {
        $.colorbox({ html: '<pre class="doc-card">' + esc(JSON.stringify(card, null, 2)) +
          '</pre>', width: '60%' });
      }, 'json');
    });
    $('#select_feat').on('click', function (e) {
      e.preventDefault();
      $('.loading-img').removeClass('elhide');
      $.get(base, { feat_list: $('#feat_txt').val(), feat_type: $('#feat_type').val(),
        show: 'htm1' }, function (html) {
        $('#show_feats').html(html);
      }, 'text').always(function () { $('.loading-img').addClass('elhide'); });
    });
  });
}(jQuery));
